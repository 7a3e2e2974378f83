// Protection of small secrets (the bearer token) at rest, for the current user only.
//
// The protected form is always standard Base64 text, so it can stand in a JSON file. On Windows the
// data-protection service of the signed-in user does the work; elsewhere an AES-256-GCM key of 32 random
// bytes encrypts and authenticates the value. The desktop's Secret Service keeps that key when one
// answers; otherwise it lives in an owner-only file that the caller names. Asking the Secret Service
// may wait (a few seconds at most) and may bring up the desktop's prompt: call these off the interface
// thread. `ctx` ends the wait for the Secret Service early; the key file is used then.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace base::secret {

// `plain` protected for this user, as Base64 text; the empty text stays empty. `keyFile` is where the
// per-user key lives where the platform has no protection service of its own; it is created (0600) when
// missing, and its folder must exist.
Result<std::string> protect(std::string_view plain, const std::filesystem::path& keyFile,
                            const Context& ctx = Context());

// The inverse of `protect`. Fails when `text` is not a value protected with this user's key (not
// Base64, wrong form, another key, altered bytes) or when the key is missing; the error never quotes
// `text`. The key file is tried first: it answers at once.
Result<std::string> unprotect(std::string_view text, const std::filesystem::path& keyFile,
                              const Context& ctx = Context());

// Whether `text` has the form that `protect` gives (whoever's key it was made with): a value of that
// form that does not open is a secret of this program, never a value written in clear.
bool looksProtected(std::string_view text);

}  // namespace base::secret
