/*
 * Decodes text one code point at a time and rebuilds it as a single trimmed line. Each code point
 * is sorted in turn: white space that breaks a line is only remembered, unwanted characters
 * vanish, and the rest is encoded again into the result. Nothing is kept between calls.
 */
#include "base/shown_text.h"

#include <utility>

#include "base/strings.h"
#include "base/utf8.h"

namespace base {
namespace {

constexpr char32_t invalid = 0xFFFD;

// The code point at the start of `s` and its length in bytes; invalid, overlong and surrogate
// sequences give U+FFFD for their first byte.
std::pair<char32_t, std::size_t> decodeOne(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    // Reads the first byte without a size check, so `s` must not be empty.
    if (b0 < 0x80) return {b0, 1};
    std::size_t n = 0;
    char32_t c = 0, least = 0;
    // C0 and C1 are left out because they could only start overlong forms of ASCII. Example: E2 82
    // AC takes n = 3, c goes 2, 0x82, 0x20AC.
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 2, c = b0 & 0x1F, least = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) n = 3, c = b0 & 0x0F, least = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) n = 4, c = b0 & 0x07, least = 0x10000;
    else return {invalid, 1};
    if (s.size() < n) return {invalid, 1};
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {invalid, 1};
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // `least` catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {invalid, 1};
    return {c, n};
}

bool breaksLine(char32_t c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool dropped(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;                     // controls
    if (c == 0x061C || c == 0x200E || c == 0x200F) return true;                  // bidirectional marks
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;  // embeddings, overrides, isolates
    if (c == 0x00AD || c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x180E ||
        c == 0x200B || c == 0x3164 || c == 0xFEFF || c == 0xFFA0)
        return true;                                                             // invisible letters and spaces
    if ((c >= 0x2060 && c <= 0x2064) || (c >= 0x206A && c <= 0x206F)) return true;  // invisible operators, deprecated formats
    if ((c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0x1BCA0 && c <= 0x1BCA3)) return true;  // annotations, shorthand formats
    if (c >= 0xE0000 && c <= 0xE0FFF) return true;                               // tags
    // The mask matches the last two code points of every plane, such as U+FFFE and U+1FFFF.
    return (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF);                 // noncharacters
}

}  // namespace

std::string shownText(std::string_view s, std::size_t maxChars) {
    std::string out;
    std::size_t chars = 0;
    bool space = false;  // a space is owed before the next visible character
    while (!s.empty()) {
        const auto [c, length] = decodeOne(s);
        s.remove_prefix(length);
        // Must come before `dropped`, which would swallow TAB, LF and U+0085 and join the words
        // around them.
        if (breaksLine(c) || c == ' ') {
            space = true;
            continue;
        }
        if (dropped(c)) continue;
        const bool gap = space && chars > 0;
        space = false;
        // The owed space and the character are counted together, so a cut never leaves a space
        // before the "…". With maxChars 3, "ab c" gives "ab…", since 2 + 2 exceeds 3.
        if (chars + (gap ? 2 : 1) > maxChars) {
            out += "…";
            break;
        }
        if (gap) out += ' ', ++chars;
        appendUTF8(out, c);
        ++chars;
    }
    // NBSP and U+3000 pass through the loop as ordinary characters, so the ends still need
    // trimming here.
    return std::string(trimSpace(out));
}

}  // namespace base
