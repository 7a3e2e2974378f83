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

// `s` with every occurrence of `from` replaced by `to`.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace base
