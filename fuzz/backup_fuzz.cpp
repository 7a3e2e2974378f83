// Arbitrary bytes as a backup archive: reading its ZIP directory must fail cleanly or give page
// identifiers of 1 to 32 lower-case hex digits, and never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "axure/backup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view archive(reinterpret_cast<const char*>(data), size);
    auto ids = axure::backupPageIds(archive);
    if (!ids) return 0;
    for (const std::string& id : *ids) {
        if (id.empty() || id.size() > 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos) __builtin_trap();
    }
    return 0;
}
