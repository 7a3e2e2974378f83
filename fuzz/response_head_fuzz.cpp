// Arbitrary bytes as a raw HTTP response head: parsing must fail cleanly or give a status of three
// digits and header names without separators.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "axure/legacy_http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto head = axure::parseResponseHead(text);
    if (!head) return 0;
    if (head->status < 100 || head->status > 999) __builtin_trap();
    for (const auto& [name, value] : head->headers) {
        if (name.empty() || name.find_first_of(" \t:\n") != std::string::npos) __builtin_trap();
        if (value.find('\n') != std::string::npos) __builtin_trap();
    }
    return 0;
}
