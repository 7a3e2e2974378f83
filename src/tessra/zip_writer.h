// A ZIP archive written in memory from entries that are already compressed with Deflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessra {

// One entry's bytes as a raw Deflate stream, with the CRC-32 and the size of the bytes it stands for.
struct deflated {
    std::string data;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

// Entries go into the archive in the order they are added, each as a Deflate entry (method 8) with no
// modification time (the DOS fields hold their earliest value, 1980-01-01 00:00, the same in every
// time zone), no extra fields and a UTF-8 name: the same entries always make the same bytes. Offsets
// and sizes are 32-bit, so an archive stays below 4 GiB; past 65,535 entries the end of the archive
// carries the ZIP64 records that count them.
class zipWriter {
public:
    // The most an entry of `size` bytes under `name` adds to the archive, its directory record included.
    static std::size_t bound(std::string_view name, std::size_t size);

    // `expected`: the sum of the entries' bounds, reserved at once so that the archive never moves.
    explicit zipWriter(std::size_t expected);

    base::Result<void> add(std::string_view name, const deflated& entry);

    // The archive: its entries, their directory and the end records.
    base::Result<std::string> finish() &&;

private:
    std::string archive_;
    std::string directory_;
    std::uint64_t count_ = 0;
};

}  // namespace tessra
