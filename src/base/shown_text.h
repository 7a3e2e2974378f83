// Text that other parties chose (names from the service, file names of previews) made fit for one line
// of an interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// `s` as one line of visible text: line breaks and tabs become a space (a run of them one space);
// other control characters, the bidirectional controls (which could show "evil.exe" as "live.exe") and
// the invisible formatting characters are dropped; bytes that are not UTF-8 become U+FFFD; white space
// at either end is trimmed. More than `maxChars` characters are cut to `maxChars` followed by "…".
// The joiners U+200C and U+200D and the variation selectors stay: emoji sequences and several scripts
// need them, and they cannot reorder or hide text.
std::string shownText(std::string_view s, std::size_t maxChars);

}  // namespace base
