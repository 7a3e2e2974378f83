/*
 * Repeats a GET over a plain socket when the HTTP client met the end of the stream too early, and
 * extracts the redirect target from whatever the server wrote before closing. The answer is read
 * to its end, brought to LF line ends, given the empty line it may lack and then passed to the
 * strict parser. The target counts only if it keeps the scheme, host and port of the request; any
 * other outcome is an empty string, on which fetchRedirect reports the client's own error.
 */
#include "axure/legacy_http.h"

#include <charconv>

#include "base/strings.h"
#include "base/tcp.h"
#include "base/url.h"

namespace axure {
namespace {

bool isTokenChar(char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isLocalHost(const base::Url& u) { return u.hostname() == "127.0.0.1" || u.hostname() == "localhost"; }

}  // namespace

base::Result<responseHead> parseResponseHead(std::string_view text) {
    auto lineEnd = text.find('\n');
    if (lineEnd == std::string_view::npos) return base::fail("响应头不完整");
    std::string_view statusLine = text.substr(0, lineEnd);
    // "HTTP/1.1 302 Found": the version, one space, three digits, then an optional reason.
    if (statusLine.size() < 12 || !statusLine.starts_with("HTTP/1.") || statusLine[7] < '0' || statusLine[7] > '9' ||
        statusLine[8] != ' ') {
        return base::fail("响应状态行无效");
    }
    std::string_view code = statusLine.substr(9, 3);
    responseHead head;
    // from_chars stops at the first character that is not a digit, so "30x" fails the check on
    // `end`; "-12" is read in full but falls to the lower bound of 100.
    auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), head.status);
    if (ec != std::errc() || end != code.data() + 3 || head.status < 100 || (statusLine.size() > 12 && statusLine[12] != ' ')) {
        return base::fail("响应状态行无效");
    }

    std::size_t pos = lineEnd + 1;
    for (;;) {
        std::size_t next = text.find('\n', pos);
        if (next == std::string_view::npos) return base::fail("响应头不完整");
        std::string_view line = text.substr(pos, next - pos);
        pos = next + 1;
        // The first empty line ends the head, so a body after it is never parsed.
        if (line.empty()) return head;
        std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return base::fail("响应头无效");
        std::string_view name = line.substr(0, colon);
        // A space is no token character, so a continuation line that starts with one is refused
        // rather than joined to the header before it.
        for (char c : name) {
            if (!isTokenChar(c)) return base::fail("响应头无效");
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        head.headers.emplace_back(std::string(name), std::string(value));
    }
}

std::string legacyRedirect(const base::Context& ctx, const std::string& url, const base::Error& clientError) {
    if (!is(clientError, base::http::EndOfStream)) return "";
    auto requested = base::parseUrl(url);
    if (!requested || requested->scheme != "http" || !isLocalHost(*requested) || requested->hasUser) return "";

    std::string host = requested->hostname();
    std::string port = requested->port().empty() ? "80" : requested->port();
    auto conn = base::TcpConnection::dial(ctx, host, port, rawExchangeTime);
    if (!conn) return "";
    (*conn)->setDeadline(base::TcpConnection::Clock::now() + rawExchangeTime);
    base::TcpConnection* raw = conn->get();
    // Cancelling closes the socket under a blocked read or write. The registration is declared
    // after `conn` and so destroyed before it, while the pointer it holds is still valid.
    auto closeOnCancel = ctx.onDone([raw] { raw->close(); });

    std::string request = "GET " + requested->requestUri() + " HTTP/1.1\r\nHost: " + requested->host +
                          "\r\nUser-Agent: " + std::string(base::http::userAgent) + "\r\nConnection: close\r\n\r\n";
    if (!(*conn)->writeAll(request)) return "";

    std::string answer;
    char buffer[4096];
    for (;;) {
        auto n = (*conn)->read(buffer, sizeof buffer);
        if (!n) return "";
        // The request asks for "Connection: close", so the end of the stream marks the end of the
        // answer; no Content-Length is consulted.
        if (*n == 0) break;
        answer.append(buffer, *n);
        if (answer.size() >= rawAnswerLimit) return "";
    }

    answer = base::replaceAll(answer, "\r\n", "\n");
    // "HTTP/1.1 302 Found\nLocation: /a\n" has no empty line and would fail as incomplete; here it
    // ends up with exactly one. An empty answer becomes two line feeds and is then refused for its
    // status line.
    if (answer.find("\n\n") == std::string::npos) {
        while (!answer.empty() && answer.back() == '\n') answer.pop_back();
        answer += "\n\n";
    }
    auto head = parseResponseHead(answer);
    if (!head || !base::http::isRedirect(head->status)) return "";
    std::string location;
    // The first Location header decides, even if it is empty.
    for (const auto& [name, value] : head->headers) {
        if (base::equalFold(name, "Location")) {
            location = value;
            break;
        }
    }
    if (location.empty()) return "";
    auto ref = base::parseUrl(location);
    if (!ref) return "";
    base::Url target = requested->resolve(*ref);
    if (target.scheme != requested->scheme || target.host != requested->host || target.hasUser) return "";
    return target.text();
}

}  // namespace axure
