/*
 * Binds the table's functions by name once and keeps the outcome for the whole process, an error
 * included.
 */
#include "base/secret_library.h"

#include "base/shared_library.h"

namespace base::secret::detail {
namespace {

Result<secretFunctions> load() {
    auto library = SharedLibrary::open({"libsecret-1.so.0"}, "libsecret");
    if (!library) return fail(library.error());
    secretFunctions f;
    const char* absent = nullptr;
// Binding goes on after a miss, so with several functions absent the error names the last.
#define TESSRA_SECRET_BIND(name) \
    if (!library->bind(f.name, #name)) absent = #name;
    TESSRA_SECRET_FUNCTIONS(TESSRA_SECRET_BIND)
#undef TESSRA_SECRET_BIND
    if (absent != nullptr) return fail(library->missing(absent));
    // The pointers stay valid after `library` is destroyed, because it does not close its handle.
    return f;
}

}  // namespace

const Result<secretFunctions>& libsecret() {
    static const Result<secretFunctions> loaded = load();
    return loaded;
}

}  // namespace base::secret::detail
