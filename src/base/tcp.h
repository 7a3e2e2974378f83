// Plain TCP client connections with a connect time-out, a deadline for reads and writes, and a
// `close` that may be called from any thread and wakes a blocked read or write at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace base {

class TcpConnection {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to `host` (a name or an address) and `port`, trying each address the name resolves to
    // until one answers, within `timeout` and the context.
    static Result<std::unique_ptr<TcpConnection>> dial(const Context& ctx, const std::string& host, const std::string& port,
                                                       std::chrono::milliseconds timeout);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Reads and writes fail with DeadlineExceeded once `deadline` has passed.
    void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }

    // Writes all of `bytes`.
    Result<void> writeAll(std::string_view bytes);
    // Reads what is available, up to `size` bytes; 0 means the peer closed the connection.
    Result<std::size_t> read(char* buffer, std::size_t size);

    // Shuts the connection down; pending and later reads and writes fail. Safe from any thread.
    void close();

private:
    explicit TcpConnection(std::intptr_t fd) : fd_(fd) {}
    Result<void> waitFor(short events);

    std::intptr_t fd_;  // a file descriptor, or a Winsock SOCKET
    std::atomic<bool> closed_{false};
    Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace base
