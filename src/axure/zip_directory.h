// The entry names of a ZIP archive, read from its central directory alone (nothing is decompressed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace axure {

// Most entries read from the directory of one archive. An archive's end record may claim millions of
// entries; one that claims more than this is refused before any entry is read.
inline constexpr std::uint64_t maxArchiveEntries = 100'000;

// An archive of `size` bytes: `read` gives the `length` bytes at `offset` (fewer only at the end).
struct archiveSource {
    std::uint64_t size = 0;
    std::function<base::Result<std::string>(std::uint64_t offset, std::size_t length)> read;
};

// Calls `visit` with the name of every entry of the archive's central directory (its bytes as they
// stand), in directory order. Fails when the end record or the directory cannot be read, or when the
// archive claims more than `maxArchiveEntries` entries.
base::Result<void> eachEntryName(const archiveSource& archive, const std::function<void(std::string_view)>& visit);

}  // namespace axure
