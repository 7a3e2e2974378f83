// The MD5s of the blobs this process has hashed, found by their SHA-256. Designers publish the same
// prototype again and again, so its images and often its archive come back unchanged, and a SHA-256
// costs less than half an MD5. A SHA-256 names its bytes (no two inputs are known to share one), so the
// MD5 found is that of the same bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessra::knownMD5 {

// Past this many entries the oldest is forgotten: about 200 bytes each.
inline constexpr std::size_t capacity = 8192;

// The MD5 remembered for `sha256`, both in their blob forms (Base58, Base64).
std::optional<std::string> find(std::string_view sha256);
void remember(std::string_view sha256, std::string_view md5);

}  // namespace tessra::knownMD5
