// The update feed: a JSON document that names the newest release and where its signed package is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace update {

// Largest feed read; a longer one is refused.
inline constexpr std::size_t maxFeedSize = 1 << 20;
// Largest package downloaded, whatever the feed says.
inline constexpr std::uint64_t maxPackageSize = 512ull << 20;

struct Feed {
    std::string version;    // "version": required, a version number
    std::string notes;      // "notes"
    std::string date;       // "date"
    std::string url;        // "url": required, the package's address
    std::optional<std::uint64_t> size;  // "size": the package's length in bytes
    std::string signature;  // "signature": required, Base64 Ed25519 signature of the package bytes
};

// Reads a feed. Without "version", "url" or "signature" (or with them not texts, an unreadable version,
// a "size" that is not a whole number of at most maxPackageSize) it is broken. The partial-update keys
// "deltas" and "previous" are not used: the whole package is always downloaded.
base::Result<Feed> parseFeed(std::string_view text);

}  // namespace update
