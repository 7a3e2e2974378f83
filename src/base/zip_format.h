// The signatures and fixed lengths of the records of a ZIP archive, for the code that reads archive
// directories and the code that writes archives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base::zip {

inline constexpr std::uint32_t localHeaderSignature = 0x04034b50;  // before each entry's bytes
inline constexpr std::uint32_t entrySignature = 0x02014b50;        // an entry of the central directory
inline constexpr std::uint32_t endSignature = 0x06054b50;
inline constexpr std::uint32_t end64Signature = 0x06064b50;
inline constexpr std::uint32_t end64LocatorSignature = 0x07064b50;
inline constexpr std::size_t localHeaderLength = 30;
inline constexpr std::size_t entryLength = 46;
inline constexpr std::size_t endLength = 22;
inline constexpr std::size_t end64Length = 56;
inline constexpr std::size_t end64LocatorLength = 20;

}  // namespace base::zip
