// Release version numbers: dot-separated decimal numbers, compared number by number ("0.10.0" is
// newer than "0.9.0"; a missing part counts as 0, so "1.2" equals "1.2.0").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace update {

// The numbers of `text`, a leading "v" allowed; nothing when it is not such a version (empty parts,
// other characters, more than eight parts, a part above 999999999).
std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text);

// Whether `candidate` is a later version than `current`; false when either is not a version.
bool isNewer(std::string_view candidate, std::string_view current);

}  // namespace update
