// One check for an update: the feed fetched and judged, the package downloaded and verified. Nothing is
// written here; only a verified package goes on to be staged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/http.h"
#include "update/feed.h"

namespace update {

// Refuses an address that is not https when `requireHttps`, and anything that is not http(s).
base::Result<void> checkAddress(std::string_view address, bool requireHttps);

// Fetches the feed at `feedURL` (status 200, at most maxFeedSize bytes) and returns it when its version
// is newer than `running`, nothing when it is not.
base::Result<std::optional<Feed>> fetchOffer(const base::Context& ctx, const base::http::Client& client,
                                            const std::string& feedURL, std::string_view running, bool requireHttps);

// Downloads the package of `feed` (status 200, exactly "size" bytes when the feed gives it, at most
// maxPackageSize) and verifies its signature with `publicKey`; the verified bytes.
base::Result<std::string> downloadPackage(const base::Context& ctx, const base::http::Client& client, const Feed& feed,
                                          std::string_view publicKey, bool requireHttps);

}  // namespace update
