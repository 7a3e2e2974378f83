// A bare server on 127.0.0.1 for tests that need to speak exact bytes: each connection runs the given
// handler on a thread of its own; destroying the server shuts open connections down and waits for the
// handlers. Built on devservice's listener, the same one devservice serves with.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "listener.h"

namespace testsupport {

class LoopbackServer {
public:
    explicit LoopbackServer(devservice::Listener::Handler handler) {
        auto listener = devservice::Listener::open("127.0.0.1", 0, std::move(handler));
        if (!listener) {
            ADD_FAILURE() << listener.error().text();
            std::abort();
        }
        listener_ = std::move(*listener);
    }
    int port() const { return listener_->port(); }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
    std::size_t connections() const { return listener_->accepted(); }

private:
    std::unique_ptr<devservice::Listener> listener_;
};

// Reads one request from `conn`: the head and as much body as its Content-Length names. Returns the
// bytes as they arrived (empty when the connection ended first); reads give up after ten seconds.
inline std::string readRequest(devservice::Connection& conn) {
    conn.setReadTimeout(10);
    std::string got;
    char buffer[4096];
    for (;;) {
        auto end = got.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::size_t length = 0;
            auto at = got.find("\r\nContent-Length: ");
            if (at != std::string::npos && at < end) length = std::strtoul(got.c_str() + at + 18, nullptr, 10);
            if (got.size() >= end + 4 + length) return got;
        }
        std::size_t n = conn.read(buffer, sizeof buffer);
        if (n == 0) return got.find("\r\n\r\n") == std::string::npos ? std::string() : got;
        got.append(buffer, n);
    }
}

// A port of 127.0.0.1 on which nobody listens (it was bound and given back).
inline int unusedPort() {
    int port = 0;
    {
        LoopbackServer server([](devservice::Connection&) {});
        port = server.port();
    }
    return port;
}

}  // namespace testsupport
