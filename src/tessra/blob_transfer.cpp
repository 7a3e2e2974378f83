/*
 * Decides whether and when a failed blob PUT is worth sending again, and whether its presigned
 * address can still be used. The functions keep no transfer state: the caller passes in the error,
 * status, header, retry number or clock time. The wait parsed from a Retry-After header is meant
 * to be handed to the backoff calculation, where it replaces the computed wait.
 */
#include "tessra/blob_transfer.h"

#include <algorithm>
#include <charconv>
#include <random>

#include "base/http.h"
#include "base/strings.h"

namespace tessra {

using namespace std::chrono_literals;

namespace {

std::optional<std::int64_t> decimal(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one non-negative number: "120s", an empty string and a value beyond
    // 64 bits all give nothing.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

bool transientTransport(const base::Error& err) {
    return is(err, base::http::ConnectionBroken) || is(err, base::http::EndOfStream) || is(err, base::http::Stalled);
}

bool transientStatus(int status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

std::optional<std::chrono::milliseconds> retryAfter(std::string_view header) {
    auto seconds = decimal(base::trimSpace(header));
    if (!seconds) return std::nullopt;
    // Capping at a day before the conversion keeps a huge value from overflowing when multiplied
    // into milliseconds.
    return std::chrono::seconds(std::min<std::int64_t>(*seconds, 24 * 3600));
}

std::chrono::milliseconds retryWait(const BlobTransfer& transfer, int n, std::optional<std::chrono::milliseconds> serverWait) {
    if (serverWait) return std::min(*serverWait, transfer.LongestWait);
    thread_local std::mt19937 random{std::random_device{}()};
    const double jitter = std::uniform_real_distribution<double>(0.75, 1.25)(random);
    // The clamp keeps the shift valid for any `n`; with a 1000 ms first wait, n = 3 gives 4000 ms,
    // then 3000 to 5000 after jitter.
    const auto wait = transfer.FirstWait * (1 << std::clamp(n - 1, 0, 10));
    return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(wait.count()) * jitter));
}

bool addressExpired(std::string_view url, std::chrono::system_clock::time_point now) {
    auto query = url.find('?');
    if (query == std::string_view::npos) return true;
    std::string_view rest = url.substr(query + 1);
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
        std::string_view pair = rest.substr(0, rest.find('&'));
        // The last pair has no '&' after it, so the minimum stops the removal from running past
        // the end.
        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
        auto eq = pair.find('=');
        if (eq == std::string_view::npos || !base::equalFold(pair.substr(0, eq), "Expires")) continue;
        auto expires = decimal(pair.substr(eq + 1));
        if (!expires) return true;
        return std::chrono::system_clock::time_point(std::chrono::seconds(*expires)) <= now + 1min;
    }
    return true;
}

}  // namespace tessra
