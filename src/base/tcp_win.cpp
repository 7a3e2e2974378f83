// Winsock form of TcpConnection: the same waits as the POSIX file, with select and a loopback socket
// pair standing in for the wake pipe. select, unlike WSAPoll on older Windows 10, reports a refused
// connection at once.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/tcp.h"
#include "base/windows_text.h"

namespace base {
namespace {

Result<void> startWinsock() {
    // A static local is initialised once even when several threads dial at the same time, and
    // later calls reuse its result.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before
    // Winsock has started.
    if (started != 0) return fail(windows::systemError("无法启动网络", static_cast<unsigned long>(started)));
    return {};
}

Error socketError(std::string_view what) { return windows::systemError(what, static_cast<unsigned long>(WSAGetLastError())); }

enum class readiness { read, write };

// Waits until `fd` is ready (or, for a connect, has failed), the deadline passes or `wake` becomes
// readable. Answers 1 when ready, 0 at the deadline, -2 when woken, -1 on a failure of select.
int pollUntil(SOCKET fd, readiness what, SOCKET wake, TcpConnection::Clock::time_point deadline) {
    for (;;) {
        auto now = TcpConnection::Clock::now();
        if (now >= deadline) return 0;
        // Rounded up so that a remainder below one microsecond does not become a zero wait, and
        // capped at one day so that the seconds fit a 32-bit long.
        auto left = std::min<long long>(std::chrono::ceil<std::chrono::microseconds>(deadline - now).count(),
                                         24LL * 3600 * 1000 * 1000);
        // Built anew in each round because select overwrites the sets with its results.
        fd_set reads, writes, errors;
        FD_ZERO(&reads);
        FD_ZERO(&writes);
        FD_ZERO(&errors);
        FD_SET(fd, what == readiness::read ? &reads : &writes);
        FD_SET(fd, &errors);  // a failed connect shows here
        if (wake != INVALID_SOCKET) FD_SET(wake, &reads);
        // Splits microseconds into seconds and a rest: 1500000 gives 1 and 500000.
        timeval tv{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
        // Winsock ignores the first argument, so 0 will do. A result of 0 means the time ran out,
        // and the loop checks the deadline again.
        int n = ::select(0, &reads, &writes, &errors, &tv);
        if (n == SOCKET_ERROR) return -1;
        // A wake-up wins over readiness. An entry in `errors` also counts as ready, so the caller
        // has to ask the socket for the outcome.
        if (n > 0) return wake != INVALID_SOCKET && FD_ISSET(wake, &reads) ? -2 : 1;
    }
}

// A connected pair of loopback sockets: writing one byte to `write` wakes a poll on `read`.
struct wakePair {
    SOCKET read = INVALID_SOCKET, write = INVALID_SOCKET;
    // If a step fails, `read` stays INVALID_SOCKET, which is what `dial` tests.
    wakePair() {
        SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // The port stays 0, so bind picks a free one, and getsockname writes it into `addr` for
        // the connect below.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof addr;
        if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (listener != INVALID_SOCKET) ::closesocket(listener);
            return;
        }
        write = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Connecting before accepting works on one thread, because the listener's backlog
        // completes the connection without waiting for accept.
        if (write != INVALID_SOCKET && ::connect(write, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            read = ::accept(listener, nullptr, nullptr);
        }
        ::closesocket(listener);
    }
    // Each end is checked on its own, since `write` may be open when `read` is not.
    ~wakePair() {
        if (read != INVALID_SOCKET) ::closesocket(read);
        if (write != INVALID_SOCKET) ::closesocket(write);
    }
    void wake() const {
        char b = 1;
        ::send(write, &b, 1, 0);
    }
};

}  // namespace

Result<std::unique_ptr<TcpConnection>> TcpConnection::dial(const Context& ctx, const std::string& host, const std::string& port,
                                                           std::chrono::milliseconds timeout) {
    // Must come first: name lookup and sockets fail until Winsock has started.
    TRY(startWinsock());
    TRY(ctx.check());
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    if (int rc = ::GetAddrInfoW(windows::wide(host).c_str(), windows::wide(port).c_str(), &hints, &found); rc != 0) {
        return fail(windows::systemError("无法解析主机名：" + host, static_cast<unsigned long>(rc)));
    }
    std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> list(found, ::FreeAddrInfoW);

    // Shared by all addresses, so time spent on one is lost to the next.
    auto deadline = Clock::now() + timeout;
    wakePair canceled;
    if (canceled.read == INVALID_SOCKET) return fail(socketError("无法创建连接"));
    // Declared after `canceled`, so it is destroyed before the sockets that its callback uses.
    auto onCancel = ctx.onDone([&canceled] { canceled.wake(); });
    Error last("无法连接：" + host + ":" + port);
    for (ADDRINFOW* a = found; a != nullptr; a = a->ai_next) {
        SOCKET fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd == INVALID_SOCKET) {
            last = socketError("无法创建连接");
            continue;
        }
        // Without this, connect would block beyond the reach of the deadline and of cancellation.
        // The mode stays on for later reads and writes.
        u_long nonBlocking = 1;
        ::ioctlsocket(fd, FIONBIO, &nonBlocking);
        int rc = ::connect(fd, a->ai_addr, static_cast<int>(a->ai_addrlen));
        // Winsock reports a connect in progress as WSAEWOULDBLOCK, where POSIX uses EINPROGRESS.
        if (rc != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            int ready = pollUntil(fd, readiness::write, canceled.read, deadline);
            if (ready == 1) {
                int soErr = 0;
                int len = sizeof soErr;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len);
                // Ready covers failure too, so SO_ERROR decides. A refused connection gives rc =
                // -1 and moves on to the next address.
                rc = soErr == 0 ? 0 : -1;
                // Stores the code where `socketError` will look for it on the common failure path.
                WSASetLastError(soErr);
            } else {
                ::closesocket(fd);
                if (ready == -2) return fail(*ctx.err());
                if (ready == 0) return fail(Error::wrap("无法连接：", DeadlineExceeded));
                last = socketError("无法连接");
                continue;
            }
        }
        if (rc == 0) {
            BOOL one = TRUE;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
            return std::unique_ptr<TcpConnection>(new TcpConnection(static_cast<std::intptr_t>(fd)));
        }
        // Read before closesocket, which may replace the last error.
        last = socketError("无法连接");
        ::closesocket(fd);
    }
    // Holds the failure of the last address tried, or the general message if the list had none.
    return fail(last);
}

TcpConnection::~TcpConnection() { ::closesocket(static_cast<SOCKET>(fd_)); }

void TcpConnection::close() {
    // The exchange lets just one caller shut the socket down. The handle itself is released in the
    // destructor, so a thread still waiting on it does not meet a reused one.
    if (!closed_.exchange(true)) ::shutdown(static_cast<SOCKET>(fd_), SD_BOTH);
}

Result<void> TcpConnection::waitFor(short events) {
    // Callers pass POLLRDNORM or POLLWRNORM; anything but the first is taken as a wait to write.
    const auto what = events == POLLRDNORM ? readiness::read : readiness::write;
    // A shutdown from another thread does not end a select everywhere (Wine's does not return), so the
    // wait looks at `closed_` at least every 50 ms.
    constexpr auto closeCheck = std::chrono::milliseconds(50);
    for (;;) {
        if (closed_) return fail("连接已关闭");
        // Waits in slices: a deadline 120 ms away gives waits of about 50, 50 and 20 ms, with
        // `closed_` checked around each.
        int ready = pollUntil(static_cast<SOCKET>(fd_), what, INVALID_SOCKET, std::min(deadline_, Clock::now() + closeCheck));
        if (closed_) return fail("连接已关闭");
        if (ready == 1) return {};
        if (ready < 0) return fail(socketError("连接出错"));
        // A 0 from `pollUntil` may mean only that the slice ended, so the real deadline is
        // compared here before the next round.
        if (Clock::now() >= deadline_) return fail(DeadlineExceeded);
    }
}

Result<void> TcpConnection::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        TRY(waitFor(POLLWRNORM));
        // send takes its length as an int, so larger texts go out in pieces of at most 1 GiB, and
        // the loop sends the rest.
        int n = ::send(static_cast<SOCKET>(fd_), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)), 0);
        if (n == SOCKET_ERROR) {
            // The buffer filled up again after the wait; go back to waiting under the same
            // deadline.
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return fail(socketError("发送失败"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::size_t> TcpConnection::read(char* buffer, std::size_t size) {
    for (;;) {
        TRY(waitFor(POLLRDNORM));
        // The length is an int here too. A shorter read is allowed by the contract, so the cap
        // loses nothing.
        int n = ::recv(static_cast<SOCKET>(fd_), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (WSAGetLastError() != WSAEWOULDBLOCK) return fail(socketError("接收失败"));
    }
}

}  // namespace base
