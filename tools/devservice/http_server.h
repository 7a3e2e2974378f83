// HTTP/1.1 on one connection: requests are read one after another from a kept-alive connection, each
// body only as far as its handler asks, and each answer is written with its length. A handler that
// answers without reading the body to the end refuses it from the head: the answer goes out at once
// with "Connection: close", and the connection ends after it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listener.h"

namespace devservice {

struct HttpRequest {
    std::string method;
    std::string path;   // the target before "?", as sent
    std::string query;  // after "?", still encoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::uint64_t contentLength = 0;
    bool expectsContinue = false;  // an HTTP/1.1 request with "Expect: 100-continue": its body waits for a word
    int localPort = 0;

    // The first header of that name (compared without regard to case), or empty.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The decoded value of a query key, or empty.
    std::string param(std::string_view key) const;
};

// The body of one request, read on demand. A client that expects "100 Continue" gets it at the first
// read, so a handler that answers without reading refuses the body before it is sent.
class HttpBody {
public:
    HttpBody(Connection& conn, std::string& buffered, std::uint64_t length, bool expectsContinue)
        : conn_(conn), buffered_(buffered), left_(length), continuePending_(expectsContinue && length > 0) {}
    // Passes the body on in pieces until it ends or `sink` returns false; true when it was read whole.
    bool read(const std::function<bool(std::string_view)>& sink);
    // The whole body, or nothing when it is longer than `limit` or the connection ended early.
    std::optional<std::string> readAll(std::size_t limit);
    bool complete() const { return left_ == 0; }
    // Whether the client still holds the body back for "100 Continue".
    bool awaitsContinue() const { return continuePending_; }
    // Never answers "100 Continue", as a server that does not know the header: the client sends the
    // body once it has waited long enough.
    void ignoreExpect() { continuePending_ = false; }
    // Waits, reading nothing more of use, until the client closes the connection or the read time-out
    // passes: how a server that never answers sees a client give up.
    void awaitClientGone();

private:
    Connection& conn_;
    std::string& buffered_;  // bytes already received after the head
    std::uint64_t left_;
    bool continuePending_;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool drop = false;  // end the connection without an answer

    void set(int code, std::string content, std::string type);
    void setHeader(std::string name, std::string value);
};

using HttpHandler = std::function<void(const HttpRequest&, HttpBody&, HttpResponse&)>;

// Serves requests on `conn` until the peer closes, asks to close, or a body is left unread.
// `log` receives method, path and status of each request (0 for one dropped without an answer).
void serveHttp(Connection& conn, const HttpHandler& handler, const std::function<void(const HttpRequest&, int status)>& log);

// Decodes a query or form text ("a=1&b=x%20y") into its pairs; '+' stands for a space.
std::vector<std::pair<std::string, std::string>> parseForm(std::string_view text);

}  // namespace devservice
