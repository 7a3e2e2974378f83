/*
 * Carries out the network half of an update: an address is checked before it is requested, the
 * answer is fetched under a size limit, and its content is passed on only once it parses or its
 * signature verifies. The first failure ends the call with an error. The feed that `fetchOffer`
 * returns supplies the address, size and signature that `downloadPackage` works from.
 */
#include "update/check.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "update/signature.h"
#include "update/version.h"

namespace update {

base::Result<void> checkAddress(std::string_view address, bool requireHttps) {
    // Lowercased so that a scheme written "HTTPS" passes too; the error shows the address as
    // given.
    const std::string lower = base::asciiLower(address);
    if (lower.starts_with("https://")) return {};
    if (lower.starts_with("http://") && !requireHttps) return {};
    return base::fail(base::Error("更新地址必须使用 HTTPS：" + std::string(address)));
}

namespace {

// Leaves a body cut off at `limit` to the caller, which must test `truncated` itself.
base::Result<base::http::Response> get(const base::Context& ctx, const base::http::Client& client,
                                       const std::string& address, std::size_t limit, std::string_view what) {
    auto response = client.send(ctx, {.url = address}, limit);
    if (!response) return base::fail(base::Error::wrap(fmt::format("无法下载{}：", what), response.error()));
    if (response->status != 200) return base::fail(base::Error(fmt::format("无法下载{}：服务器返回 {}", what, response->status)));
    if (response->bodyError) return base::fail(base::Error::wrap(fmt::format("无法下载{}：", what), *response->bodyError));
    return response;
}

}  // namespace

base::Result<std::optional<Feed>> fetchOffer(const base::Context& ctx, const base::http::Client& client,
                                            const std::string& feedURL, std::string_view running, bool requireHttps) {
    TRY(checkAddress(feedURL, requireHttps));
    TRY_ASSIGN(const base::http::Response response, get(ctx, client, feedURL, maxFeedSize, "更新信息"));
    if (response.truncated) return base::fail(base::Error("更新信息无效：内容超过 1 MiB"));
    TRY_ASSIGN(Feed feed, parseFeed(response.body));
    // A success holding an empty optional, so callers test both the result and the optional.
    if (!isNewer(feed.version, running)) return std::optional<Feed>();
    return std::optional<Feed>(std::move(feed));
}

base::Result<std::string> downloadPackage(const base::Context& ctx, const base::http::Client& client, const Feed& feed,
                                          std::string_view publicKey, bool requireHttps) {
    // The package address comes out of the feed and may use another scheme than the feed's own.
    TRY(checkAddress(feed.url, requireHttps));
    // The announced size doubles as the download limit. With a size of 1000, a longer body is cut
    // and refused as truncated, and one of 999 bytes fails the length comparison.
    const std::size_t limit = feed.size ? static_cast<std::size_t>(*feed.size) : static_cast<std::size_t>(maxPackageSize);
    TRY_ASSIGN(base::http::Response response, get(ctx, client, feed.url, limit, "更新包"));
    if (response.truncated) return base::fail(base::Error("更新包大小不符"));
    if (feed.size && response.body.size() != *feed.size)
        return base::fail(base::Error(fmt::format("更新包大小不符：应为 {} 字节，收到 {} 字节", *feed.size, response.body.size())));
    TRY(verifySignature(publicKey, feed.signature, response.body));
    return std::move(response.body);
}

}  // namespace update
