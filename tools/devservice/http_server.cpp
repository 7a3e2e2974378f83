/*
 * Turns the bytes of one connection into a series of requests and answers. serveHttp collects
 * input in one string until a blank line ends the head, lets parseHead fill the request, then
 * gives the handler an HttpBody that draws first on that same string and after that on the
 * connection. What the string still holds once a body is read whole is the start of the next
 * request, so the head has to be erased before the body is read. headFor computes the answer's
 * length from its body, and a body left unfinished ends the connection.
 */
#include "http_server.h"

#include <charconv>

#include "base/strings.h"
#include "reason_phrase.h"

namespace devservice {
namespace {

// Compared before each read, so the buffer can pass 64 KiB by at most one 16 KiB chunk before the
// connection ends without an answer.
constexpr std::size_t headLimit = 64 * 1024;

// Turns "a+b%20c" into "a b c". A percent sign without two hex digits after it is kept as it
// stands, so "100%" and "%zz" come out unchanged.
std::string decodeComponent(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && base::hexDigit(s[i + 1]) >= 0 &&
                   base::hexDigit(s[i + 2]) >= 0) {
            // For "%2F" the digits 2 and 15 give 2 * 16 + 15 = 47, the byte '/'.
            out.push_back(static_cast<char>(base::hexDigit(s[i + 1]) * 16 + base::hexDigit(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Parses a request head (without the blank line); false when it is not a valid HTTP/1.x head.
bool parseHead(std::string_view head, HttpRequest& req, bool& keepAlive) {
    auto lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    // The method ends at the first space and the version starts after the last one. A line with a
    // single space finds the same place twice and is refused.
    auto sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return false;
    req.method = std::string(line.substr(0, sp1));
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
    if (target.empty() || target[0] != '/') return false;
    auto q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    keepAlive = version == "HTTP/1.1";
    // The caller cut the head off before its final line break, so the last header has none: a
    // missing break means the end of the head, not an error.
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        std::string_view h = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        auto colon = h.find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        req.headers.emplace_back(std::string(h.substr(0, colon)), std::string(base::trimSpace(h.substr(colon + 1))));
    }
    std::string connection = base::asciiLower(req.header("Connection"));
    if (connection == "close") keepAlive = false;
    if (connection == "keep-alive") keepAlive = true;
    if (req.hasHeader("Content-Length")) {
        std::string cl = req.header("Content-Length");
        // from_chars reports an overflow of 64 bits and an empty value, and accepts no sign or
        // leading space. The end check refuses trailing text, so "12x" or "5, 5" fails instead of
        // leaving a wrong body length.
        auto [p, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), req.contentLength);
        if (ec != std::errc() || p != cl.data() + cl.size()) return false;
    }
    req.expectsContinue = version == "HTTP/1.1" && base::equalFold(req.header("Expect"), "100-continue");
    return true;
}

// Content-Length is added here, so a handler that also set it would send the header twice.
std::string headFor(const HttpResponse& res, bool keepAlive) {
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + std::string(loopback::reasonPhrase(res.status)) + "\r\n";
    for (const auto& [name, value] : res.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    if (!keepAlive) head += "Connection: close\r\n";
    return head + "\r\n";
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (base::equalFold(n, name)) return v;
    return {};
}

bool HttpRequest::hasHeader(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (base::equalFold(n, name)) return true;
    return false;
}

std::string HttpRequest::param(std::string_view key) const {
    for (auto& [k, v] : parseForm(query))
        if (k == key) return v;
    return {};
}

// Splits before decoding, so an encoded "%26" or "%3D" stays part of its value. "a=1&&b&c=x=y"
// gives a with "1", b with an empty value and c with "x=y".
std::vector<std::pair<std::string, std::string>> parseForm(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        out.emplace_back(decodeComponent(pair.substr(0, eq)), eq == std::string_view::npos ? "" : decodeComponent(pair.substr(eq + 1)));
    }
    return out;
}

// left_ falls before each piece reaches the sink, so complete() stays correct when the sink stops
// early, and a later call goes on at the next unread byte.
bool HttpBody::read(const std::function<bool(std::string_view)>& sink) {
    if (continuePending_) {
        continuePending_ = false;
        if (!conn_.write("HTTP/1.1 100 Continue\r\n\r\n")) return false;
    }
    // What came with the head first, then straight from the connection: the body is never copied here.
    if (!buffered_.empty() && left_ > 0) {
        // With 10 bytes left and 25 buffered, 10 go to the sink and 15 stay for the next request.
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffered_.size()));
        std::string piece = buffered_.substr(0, take);
        buffered_.erase(0, take);
        left_ -= take;
        if (!sink(piece)) return false;
    }
    char chunk[64 * 1024];
    while (left_ > 0) {
        std::size_t n = conn_.read(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(left_, sizeof chunk)));
        if (n == 0) return false;
        left_ -= n;
        if (!sink(std::string_view(chunk, n))) return false;
    }
    return true;
}

std::optional<std::string> HttpBody::readAll(std::size_t limit) {
    // Tested before the first read, so an oversized body is refused without sending "100
    // Continue", and the reserve below never exceeds the limit.
    if (left_ > limit) return std::nullopt;
    std::string all;
    all.reserve(static_cast<std::size_t>(left_));
    if (!read([&](std::string_view piece) {
            all.append(piece);
            return true;
        })) {
        return std::nullopt;
    }
    return all;
}

void HttpResponse::set(int code, std::string content, std::string type) {
    status = code;
    body = std::move(content);
    setHeader("Content-Type", std::move(type));
}

void HttpResponse::setHeader(std::string name, std::string value) {
    for (auto& [n, v] : headers) {
        if (base::equalFold(n, name)) {
            v = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

void HttpBody::awaitClientGone() {
    char sink[16 * 1024];
    while (conn_.read(sink, sizeof sink) > 0) {
    }
}

void serveHttp(Connection& conn, const HttpHandler& handler, const std::function<void(const HttpRequest&, int)>& log) {
    conn.setReadTimeout(60);
    std::string buffered;
    for (;;) {
        std::size_t end;
        while ((end = buffered.find("\r\n\r\n")) == std::string::npos) {
            if (buffered.size() > headLimit) return;
            char chunk[16 * 1024];
            std::size_t n = conn.read(chunk, sizeof chunk);
            if (n == 0) return;
            buffered.append(chunk, n);
        }
        HttpRequest req;
        req.localPort = conn.localPort();
        bool keepAlive = true;
        HttpResponse res;
        // Only Content-Length framing is understood here. With Transfer-Encoding the start of the
        // next request could not be found, so the request is refused and the connection ends.
        if (!parseHead(std::string_view(buffered).substr(0, end), req, keepAlive) || req.hasHeader("Transfer-Encoding")) {
            res.set(400, "bad request\n", "text/plain; charset=utf-8");
            conn.write(headFor(res, false) + res.body);
            return;
        }
        buffered.erase(0, end + 4);
        HttpBody body(conn, buffered, req.contentLength, req.expectsContinue);
        handler(req, body, res);
        if (res.drop) {
            if (log) log(req, 0);
            conn.shutdown();
            return;
        }
        // A body left unread cannot be told apart from the next request: answer and close.
        if (!body.complete()) keepAlive = false;
        if (log) log(req, res.status);
        bool bodyAllowed = req.method != "HEAD" && res.status != 204 && res.status != 304;
        if (!bodyAllowed) res.body.clear();
        if (!conn.write(headFor(res, keepAlive) + res.body)) return;
        if (!keepAlive) {
            // Let the peer read the answer before the connection goes: the rest of what it sends is
            // discarded for a moment (a close with unread data would reset the connection).
            conn.closeWrite();
            conn.setReadTimeout(1);
            char sink[16 * 1024];
            // At most 4096 reads of up to 16 KiB, 64 MiB in all, and none after a silent second,
            // so a peer that keeps sending cannot hold this thread without end.
            for (int i = 0; i < 4096 && conn.read(sink, sizeof sink) > 0; ++i) {
            }
            return;
        }
    }
}

}  // namespace devservice
