/*
 * Opens TCP connections and moves bytes over them on non-blocking sockets, so that every wait
 * happens in poll, where a deadline can end it. Connecting also watches a pipe that the context's
 * cancellation writes to. Reads and writes wait for readiness first, then try the call, and go
 * back to waiting if the socket was not ready after all.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/tcp.h"

namespace base {
namespace {

Error socketError(std::string_view what, int err) { return Error(std::string(what) + "：" + std::strerror(err)); }

// Waits until `fd` is ready for `events`, the deadline passes or a byte arrives on `wake`.
// Answers 1 when ready, 0 at the deadline, -2 when woken, -1 on a poll failure.
int pollUntil(int fd, short events, int wake, TcpConnection::Clock::time_point deadline) {
    for (;;) {
        auto now = TcpConnection::Clock::now();
        if (now >= deadline) return 0;
        // Rounded up, as 0.4 ms cut down to 0 would make poll return at once and the loop spin
        // until the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // poll ignores a negative descriptor and leaves its revents at 0, so a `wake` of -1 means
        // there is nothing to be woken by.
        pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        // The cap of one day keeps a far deadline, such as the default time_point::max(), within
        // an int. When a capped wait runs out, the loop starts another.
        int n = ::poll(p, 2, static_cast<int>(std::min<long long>(left, 24 * 3600 * 1000)));
        if (n < 0 && errno != EINTR) return -1;
        // A wake-up wins over readiness when both arrive together.
        if (n > 0) return p[1].revents != 0 ? -2 : 1;
    }
}

// A pipe whose read end becomes readable when something wants a blocked poll to end.
struct wakePipe {
    int fds[2] = {-1, -1};
    wakePipe() {
        // Non-blocking, so that `wake` cannot hang on a full pipe.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
    }
    ~wakePipe() {
        if (fds[0] >= 0) ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    void wake() const {
        char b = 1;
        [[maybe_unused]] auto n = ::write(fds[1], &b, 1);
    }
};

}  // namespace

Result<std::unique_ptr<TcpConnection>> TcpConnection::dial(const Context& ctx, const std::string& host, const std::string& port,
                                                           std::chrono::milliseconds timeout) {
    TRY(ctx.check());
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        return fail("无法解析主机名：" + host + "（" + ::gai_strerror(rc) + "）");
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);

    // One deadline covers all addresses: with 5 s, a first address that refuses after 3 s leaves 2
    // s for the next.
    auto deadline = Clock::now() + timeout;
    wakePipe canceled;
    if (canceled.fds[0] < 0) return fail(socketError("无法创建连接", errno));
    // Declared after `canceled`, so it is destroyed before the pipe that its callback refers to.
    auto onCancel = ctx.onDone([&canceled] { canceled.wake(); });
    Error last("无法连接：" + host + ":" + port);
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            last = socketError("无法创建连接", errno);
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc < 0 && errno == EINPROGRESS) {
            int ready = pollUntil(fd, POLLOUT, canceled.fds[0], deadline);
            if (ready == 1) {
                // Writable means only that the attempt has ended; SO_ERROR tells whether it
                // succeeded.
                int soErr = 0;
                socklen_t len = sizeof soErr;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
                rc = soErr == 0 ? 0 : -1;
                // Puts the result where the shared failure path below reads it, as if connect
                // itself had failed.
                errno = soErr;
            } else {
                ::close(fd);
                if (ready == -2) return fail(*ctx.err());
                // No time is left for further addresses, so the loop ends here instead of going
                // on.
                if (ready == 0) return fail(Error::wrap("无法连接：", DeadlineExceeded));
                last = socketError("无法连接", errno);
                continue;
            }
        }
        if (rc == 0) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return std::unique_ptr<TcpConnection>(new TcpConnection(fd));
        }
        // Taken before the socket is closed, since close may change errno.
        last = socketError("无法连接", errno);
        ::close(fd);
    }
    return fail(last);
}

TcpConnection::~TcpConnection() { ::close(static_cast<int>(fd_)); }

void TcpConnection::close() {
    // Only shuts down; the descriptor stays open until the destructor. Closing it here could let
    // its number be reused while another thread still waits on it.
    if (!closed_.exchange(true)) ::shutdown(static_cast<int>(fd_), SHUT_RDWR);
}

Result<void> TcpConnection::waitFor(short events) {
    if (closed_) return fail("连接已关闭");
    // close() shuts the socket down, which ends the poll as well; the pipe is not needed here.
    int ready = pollUntil(static_cast<int>(fd_), events, -1, deadline_);
    // Checked again because the shutdown makes the socket look ready, and a read would then report
    // an ordinary end of stream.
    if (closed_) return fail("连接已关闭");
    if (ready == 0) return fail(DeadlineExceeded);
    if (ready < 0) return fail(socketError("连接出错", errno));
    return {};
}

// The deadline is a fixed moment, so it bounds the whole loop and not each send. After a failure,
// part of `bytes` may already have been sent.
Result<void> TcpConnection::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        TRY(waitFor(POLLOUT));
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the process.
        ssize_t n = ::send(static_cast<int>(fd_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return fail(socketError("发送失败", errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::size_t> TcpConnection::read(char* buffer, std::size_t size) {
    for (;;) {
        TRY(waitFor(POLLIN));
        ssize_t n = ::recv(static_cast<int>(fd_), buffer, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        // Readiness can prove stale; waiting again keeps the deadline in force.
        if (errno != EAGAIN && errno != EINTR) return fail(socketError("接收失败", errno));
    }
}

}  // namespace base
