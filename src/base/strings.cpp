/*
 * Trims, compares, splits and replaces text held as UTF-8 bytes. Trimming recognises white space
 * by its encoded bytes, while case folding changes ASCII letters alone, so multi-byte characters
 * come through intact. The trimming and splitting functions return views into the caller's text,
 * which must outlive them.
 */
#include "base/strings.h"

#include <algorithm>

namespace base {
namespace {

// The length of the white-space character that `s` starts with, or 0.
std::size_t leadingSpace(std::string_view s) {
    if (s.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c < 0x80) return 0;
    // U+0085, U+00A0
    if (s.size() >= 2 && c == 0xC2 && (static_cast<unsigned char>(s[1]) == 0x85 || static_cast<unsigned char>(s[1]) == 0xA0)) return 2;
    if (s.size() >= 3) {
        unsigned char b = static_cast<unsigned char>(s[1]), d = static_cast<unsigned char>(s[2]);
        if (c == 0xE1 && b == 0x9A && d == 0x80) return 3;                // U+1680
        if (c == 0xE2 && b == 0x80 && (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;  // U+2000-200A, 2028, 2029, 202F
        if (c == 0xE2 && b == 0x81 && d == 0x9F) return 3;                // U+205F
        if (c == 0xE3 && b == 0x80 && d == 0x80) return 3;                // U+3000
    }
    return 0;
}

// The length of the white-space character that `s` ends with, or 0.
std::size_t trailingSpace(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        // The match must fill the whole suffix: for " x" the space is 1 byte long but n is 2, so
        // nothing is trimmed. A suffix that starts inside a multi-byte character matches nothing,
        // as every match needs a lead byte or ASCII.
        if (leadingSpace(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trimSpace(std::string_view s) {
    while (std::size_t n = leadingSpace(s)) s.remove_prefix(n);
    while (std::size_t n = trailingSpace(s)) s.remove_suffix(n);
    return s;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool equalFold(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many bytes from `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool endsWithFold(std::string_view s, std::string_view suffix) {
    // The size test keeps the subtraction from wrapping around when `suffix` is the longer one.
    return s.size() >= suffix.size() && equalFold(s.substr(s.size() - suffix.size()), suffix);
}

stemAndExtension splitExtension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A leading dot counts too: ".profile" gives an empty stem and the extension ".profile".
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0;;) {
        std::size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) {
            out.append(s.substr(pos));
            return out;
        }
        out.append(s.substr(pos, hit - pos)).append(to);
        // Continues after the match in `s`, so inserted text is not searched again: "aaa" with
        // "aa" replaced by "a" gives "aa".
        pos = hit + from.size();
    }
}

}  // namespace base
