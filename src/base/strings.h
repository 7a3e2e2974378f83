// Small text helpers shared across the program.
#pragma once

#include <string>
#include <string_view>

namespace base {

// `s` without leading and trailing white space: the ASCII spaces (TAB, LF, VT, FF, CR, SPACE) and the
// Unicode white-space characters (NEL, NBSP and the other space separators), read as UTF-8.
std::string_view trimSpace(std::string_view s);

// `s` with ASCII letters lowered.
std::string asciiLower(std::string_view s);

// Whether `s` ends with `suffix`, ASCII letters compared without case.
bool endsWithFold(std::string_view s, std::string_view suffix);

// Whether `a` and `b` are equal, ASCII letters compared without case.
bool equalFold(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (either letter case), or -1.
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A path-like name split before its extension: the part from the last "." on, provided no "/" stands
// after that "." ("a/b.c.png" gives "a/b.c" and ".png"; "v1.2/x" has no extension).
struct stemAndExtension {
    std::string_view stem;
    std::string_view extension;  // with its ".", or empty
};
stemAndExtension splitExtension(std::string_view name);

// `s` with every occurrence of `from` replaced by `to`.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace base
