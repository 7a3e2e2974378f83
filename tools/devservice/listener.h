// Listening on a loopback address: one thread accepts, each connection runs its handler on a thread of
// its own, optionally behind TLS. Stopping closes the listening socket, shuts every open connection
// down (which wakes a handler blocked in a read) and waits for all handlers. Used by devservice's
// servers and by tests that need a bare server speaking exactly the bytes they choose.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

using SSL_CTX = struct ssl_ctx_st;
using SSL = struct ssl_st;

namespace devservice {

// One accepted connection, plain or TLS. Reads and writes block; a shutdown from any thread ends them.
class Connection {
public:
    Connection(int fd, SSL* tls) : fd_(fd), tls_(tls) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Up to `n` bytes into `buffer`; 0 at the end of input, on an error or after the read time-out.
    std::size_t read(char* buffer, std::size_t n);
    // All of `data`; false when the connection failed.
    bool write(std::string_view data);
    // No more writes: the peer reads the end of input after what was written.
    void closeWrite();
    // Both directions at once, as a connection dropped without a word.
    void shutdown();
    // Reads that wait longer than this fail (the idle time-out of a kept-alive connection).
    void setReadTimeout(int seconds);
    int localPort() const;

private:
    int fd_;
    SSL* tls_;
};

class Listener {
public:
    using Handler = std::function<void(Connection&)>;

    // Listens on `host` (127.0.0.1, ::1 or localhost) and `port` (0: any free port). With `tls`, every
    // connection completes a TLS handshake with that context before the handler sees it.
    static base::Result<std::unique_ptr<Listener>> open(const std::string& host, int port, Handler handler, SSL_CTX* tls = nullptr);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const;
    // The number of connections accepted so far.
    std::size_t accepted() const;
    // Of the TLS connections, those whose handshake resumed an earlier session.
    std::size_t resumed() const;
    void stop();

private:
    struct State;
    explicit Listener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace devservice
