// libsecret, opened when the token key is first needed instead of at start (with GIO and GObject it is
// the program's second largest set of libraries beyond Qt). POSIX only: Windows keeps the key with
// DPAPI. The table holds the functions the Secret Service client calls, under their own names and with
// the types of their declarations.
#pragma once

#include <libsecret/secret.h>

#include "base/error.h"

namespace base::secret::detail {

// X(name) for each function of the table; GLib's comes from the GLib that libsecret loads.
#define TESSRA_SECRET_FUNCTIONS(X) \
    X(secret_password_lookup_sync) X(secret_password_store_sync) X(secret_password_free) X(g_error_free)

struct secretFunctions {
#define TESSRA_SECRET_MEMBER(name) decltype(&::name) name = nullptr;
    TESSRA_SECRET_FUNCTIONS(TESSRA_SECRET_MEMBER)
#undef TESSRA_SECRET_MEMBER
};

// The table, loaded at the first call from any thread; the same answer afterwards. An error in Chinese
// when libsecret or one of its functions is missing.
const Result<secretFunctions>& libsecret();

}  // namespace base::secret::detail
