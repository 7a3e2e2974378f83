// TCP on Winsock: an exchange with a loopback listener, a refused connect, a connect and a read that
// time out, and cancellation and close that end waits at once.
#include "base/tcp.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <thread>

namespace {

using base::TcpConnection;
using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 with a port of the system's choosing.
struct listener {
    // INVALID_SOCKET marks the listener as closed, so close() can be called early and again by the
    // destructor.
    SOCKET fd = INVALID_SOCKET;
    std::string port;
    explicit listener(int backlog = 4) {
        WSADATA data;
        // Winsock must be started before the first socket call. Every listener does so, and a
        // repeated start only raises the process's count.
        WSAStartup(MAKEWORD(2, 2), &data);
        fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // The zeroed address leaves sin_port at 0, which makes bind pick a free port. getsockname
        // then writes the chosen port back into addr, in network byte order.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof addr;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd, backlog), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        port = std::to_string(ntohs(addr.sin_port));
    }
    ~listener() { close(); }
    void close() {
        if (fd != INVALID_SOCKET) ::closesocket(fd);
        fd = INVALID_SOCKET;
    }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(TcpWin, ExchangesBytesWithALoopbackListener) {
    listener server;
    // The peer answers one receive and closes its socket; that close is what ends the read loop
    // below.
    std::thread echo([&] {
        SOCKET peer = ::accept(server.fd, nullptr, nullptr);
        char buf[64];
        int n = ::recv(peer, buf, sizeof buf, 0);
        // recv gives 0 at the end of the stream and a negative value on error; both count as no
        // bytes here.
        std::string answer = "收到:" + std::string(buf, n > 0 ? n : 0);
        ::send(peer, answer.data(), static_cast<int>(answer.size()), 0);
        ::closesocket(peer);
    });
    auto conn = TcpConnection::dial(base::Context(), "127.0.0.1", server.port, 5s);
    ASSERT_TRUE(conn.has_value()) << conn.error().text();
    (*conn)->setDeadline(TcpConnection::Clock::now() + 10s);
    ASSERT_TRUE((*conn)->writeAll("你好").has_value());
    std::string got;
    char buf[64];
    // TCP may deliver the answer in pieces, so they are appended until a read of 0 bytes reports
    // the peer's close.
    for (;;) {
        auto n = (*conn)->read(buf, sizeof buf);
        ASSERT_TRUE(n.has_value()) << n.error().text();
        if (*n == 0) break;
        got.append(buf, *n);
    }
    EXPECT_EQ(got, "收到:你好");
    echo.join();
}

TEST(TcpWin, RefusedConnectFailsWithoutWaitingForTheTimeout) {
    std::string port;
    {
        listener closed;
        // The port is kept while the listener is destroyed at the end of the block, so nothing
        // listens there when dial runs.
        port = closed.port;
    }
    auto start = std::chrono::steady_clock::now();
    auto conn = TcpConnection::dial(base::Context(), "127.0.0.1", port, 30s);
    ASSERT_FALSE(conn.has_value());
    EXPECT_FALSE(is(conn.error(), base::DeadlineExceeded)) << conn.error().text();
    EXPECT_TRUE(conn.error().text().starts_with("无法连接：")) << conn.error().text();
    // Half of the 30 s timeout: a refusal may take a moment on Windows, but must not use up the
    // whole wait.
    EXPECT_LT(secondsSince(start), 15.0);
}

// A listener whose queue is full drops further connection requests, so the connect never completes.
TEST(TcpWin, ConnectAndReadTimeOut) {
    // Nothing calls accept, so the first connection stays in the queue and fills it, and the
    // second dial is left waiting.
    listener full(0);
    auto first = TcpConnection::dial(base::Context(), "127.0.0.1", full.port, 5s);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    auto start = std::chrono::steady_clock::now();
    auto waiting = TcpConnection::dial(base::Context(), "127.0.0.1", full.port, 300ms);
    ASSERT_FALSE(waiting.has_value());
    EXPECT_TRUE(is(waiting.error(), base::DeadlineExceeded)) << waiting.error().text();
    // 10 ms less than the 300 ms timeout, to allow for timer granularity.
    EXPECT_GE(secondsSince(start), 0.29);

    (*first)->setDeadline(TcpConnection::Clock::now() + 200ms);
    char buf[8];
    // The listener never accepts or sends, so only the deadline can end this read.
    auto n = (*first)->read(buf, sizeof buf);
    ASSERT_FALSE(n.has_value());
    EXPECT_TRUE(is(n.error(), base::DeadlineExceeded)) << n.error().text();
}

TEST(TcpWin, CancelAndCloseEndWaitsAtOnce) {
    listener full(0);
    auto first = TcpConnection::dial(base::Context(), "127.0.0.1", full.port, 5s);
    ASSERT_TRUE(first.has_value()) << first.error().text();

    base::Context ctx = base::Context::withCancel(base::Context());
    std::chrono::steady_clock::time_point canceledAt;
    std::thread canceler([&] {
        std::this_thread::sleep_for(200ms);
        // Stored before cancel(), so a dial ended by the cancellation finds the time already
        // written.
        canceledAt = std::chrono::steady_clock::now();
        ctx.cancel();
    });
    auto waiting = TcpConnection::dial(ctx, "127.0.0.1", full.port, 60s);
    // Taken before the join, so the thread's own ending is not measured.
    const double afterCancel = secondsSince(canceledAt);
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // joinable thread would terminate the program.
    canceler.join();
    ASSERT_FALSE(waiting.has_value());
    EXPECT_TRUE(is(waiting.error(), base::Canceled)) << waiting.error().text();
    EXPECT_LT(afterCancel, 2.0);  // typically a millisecond; the bound only guards against waiting for the timeout

    std::thread closer([&] {
        std::this_thread::sleep_for(200ms);
        (*first)->close();
    });
    char buf[8];
    // No deadline was set on this connection, so the close from the other thread is what ends the
    // read.
    auto n = (*first)->read(buf, sizeof buf);
    closer.join();
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().text(), "连接已关闭");
}

}  // namespace
