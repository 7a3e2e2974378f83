// Arbitrary bytes as a name from the service: what is shown is valid UTF-8 on one line, holds no
// control, bidirectional or invisible formatting character, keeps to its length, and shows the same
// when shown again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/shown_text.h"

namespace {

// The code points of valid UTF-8, or traps.
std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > s.size()) __builtin_trap();
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) __builtin_trap();
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        out += c;
        i += n;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t maxChars = 20;
    const std::string shown = base::shownText(input, maxChars);
    const std::u32string chars = decode(shown);
    if (chars.size() > maxChars + 1) __builtin_trap();  // the cut adds "…"
    for (char32_t c : chars) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) __builtin_trap();
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C)
            __builtin_trap();
        if (c == 0x200B || c == 0xFEFF || (c >= 0x2060 && c <= 0x2064) || (c >= 0xE0000 && c <= 0xE0FFF)) __builtin_trap();
    }
    if (shown.starts_with(' ') || shown.ends_with(' ')) __builtin_trap();
    if (base::shownText(shown, maxChars + 1) != shown) __builtin_trap();
    return 0;
}
