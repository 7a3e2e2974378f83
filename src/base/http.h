// An HTTP/1.1 client on libcurl.
//
// Every request runs under a Context: cancelling it or reaching its deadline aborts the transfer at once
// (the transfer's poll is woken, it is not left to a time-out). A client has an overall time limit per
// request that covers connecting, redirects and reading the body, or a stall limit that ends a request
// only when no byte has moved for a while (for transfers whose length depends on the link's speed), and
// a replaceable redirect policy:
// libcurl never follows a redirect by itself, this client's loop asks the policy. Each thread keeps its
// connections alive for its next requests, through any client. Requests to this machine (localhost,
// 127.0.0.0/8, ::1) never go through a proxy; others use the proxy of the environment as usual.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/url.h"

namespace base::http {

// The server closed the connection before the end of the response head (no empty line after the
// header block), or sent nothing at all.
extern const Error EndOfStream;
// The connection was refused, or it broke (reset by the peer, say) while the request was under way.
extern const Error ConnectionBroken;
// No byte went either way for the client's stall limit.
extern const Error Stalled;

// The User-Agent sent with every request.
inline constexpr std::string_view userAgent = "TessraDrop/0.1";

// A PUT of a body this long or longer sends "Expect: 100-continue" and holds its body back until the
// server answers "100 Continue" or the client's continue wait has passed (a server that does not know
// the header never answers it); a final answer that comes first (an object that exists already, a
// refusal) ends the request without sending the body. Shorter bodies go at once.
inline constexpr std::uint64_t expectContinueFrom = 1 << 20;

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request body of known length. `open` returns a fresh reader over it; each call of the reader fills
// the buffer with the next bytes and returns their count, 0 at the end. Opening again starts over,
// which lets a redirect that keeps the method send the body again.
struct Body {
    std::uint64_t length = 0;
    std::function<std::function<std::size_t(std::span<char>)>()> open;

    static Body text(std::string bytes);
};

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers{};
    std::optional<Body> body{};
};

struct Response {
    int status = 0;
    std::string url;      // the address that gave this response, after redirects
    Headers headers;      // of this response, in order
    std::string body;     // at most the read limit of the call
    bool truncated = false;  // the body went on beyond the read limit; the rest was not read
    // A failure after the response head had arrived complete, while the body was read.
    std::optional<Error> bodyError;

    // The first header of that name (compared without letter case), or "".
    std::string header(std::string_view name) const;
};

// Decides about a redirect before it is followed: `target` is the new address, `via` the requests made
// so far, the first one first. Answer true to follow, false to return the redirect response itself, or
// an error to fail the request with it.
using RedirectPolicy = std::function<Result<bool>(const Url& target, const std::vector<Url>& via)>;

// Whether `status` is a redirect that names its target in a Location header (301, 302, 303, 307, 308).
inline bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Follows up to 10 redirects, then fails.
Result<bool> defaultRedirectPolicy(const Url& target, const std::vector<Url>& via);

class Client {
public:
    // `timeout` bounds each request as a whole; zero means no limit of the client's own.
    explicit Client(std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());

    // A copy with the same time limits that decides redirects with `policy`.
    Client withRedirectPolicy(RedirectPolicy policy) const;
    // A copy with the same policy whose requests have no overall limit and fail with Stalled when no
    // byte has moved either way for `stall`.
    Client withStallLimit(std::chrono::milliseconds stall) const;

    // A copy that holds the body of a large PUT back for `wait` (300 ms by default) while it waits for
    // "100 Continue".
    Client withExpectContinueWait(std::chrono::milliseconds wait) const;

    std::chrono::milliseconds timeout() const { return timeout_; }

    // Sends `request` and reads at most `readLimit` bytes of the final response's body. Transport
    // failures are errors: Canceled or DeadlineExceeded from the context, EndOfStream, Stalled, or an
    // error describing the failure (wrapping ConnectionBroken when the connection was refused or broke);
    // the failures of the body alone (a stall or the time limit among them) come as `Response::bodyError`. A header
    // name or value holding CR, LF or NUL fails the request before anything is sent. A redirect whose
    // Location cannot be read is returned as it is.
    Result<Response> send(const Context& ctx, const Request& request, std::size_t readLimit) const;

private:
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds stall_{0};
    std::chrono::milliseconds continueWait_{300};
    RedirectPolicy policy_;
};

}  // namespace base::http
