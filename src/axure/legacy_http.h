// The raw-socket retry for preview servers whose redirect answers the HTTP client cannot read: some
// write the status line and Location header and close the connection without the empty line that ends
// a response head.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/http.h"

namespace axure {

// Largest raw answer read, exclusive, and the time allowed for the whole raw exchange.
inline constexpr std::size_t rawAnswerLimit = 16 * 1024;
inline constexpr std::chrono::seconds rawExchangeTime{3};

// The head of an HTTP/1.x response read from raw bytes.
struct responseHead {
    int status = 0;
    base::http::Headers headers;
};

// Parses the status line and header lines of `text` (LF line ends, head ended by an empty line).
base::Result<responseHead> parseResponseHead(std::string_view text);

// When `clientError` shows a response cut off before the end of its head, repeats the GET of `url` on a
// plain TCP connection and returns the target of the redirect it answers, if it is on the same server;
// otherwise "". Never fails: every failure inside means that there is no redirect.
std::string legacyRedirect(const base::Context& ctx, const std::string& url, const base::Error& clientError);

}  // namespace axure
