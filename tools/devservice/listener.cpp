/*
 * Runs an accept thread and one thread for each connection, all sharing a heap-allocated State.
 * The accept thread adds an entry to the list of open connections and starts serve on it; serve
 * does the optional TLS handshake, runs the handler, closes the socket and marks the entry done,
 * after which the accept thread joins it. The mutex guards the list and the closing of
 * descriptors, and no thread may be joined while it is held by stop(), because serve needs it to
 * finish.
 */
#include "listener.h"

#include "loopback_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace devservice {

std::size_t Connection::read(char* buffer, std::size_t n) {
    if (tls_) {
        // SSL_read takes an int length, so larger requests are capped at 1 GiB. The caller gets
        // fewer bytes than it asked for, which read allows.
        int got = SSL_read(tls_, buffer, static_cast<int>(std::min<std::size_t>(n, 1 << 30)));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    for (;;) {
        ssize_t got = ::recv(fd_, buffer, n, 0);
        // A signal that interrupts the wait is not the end of input; returning 0 here would make
        // the caller drop a live connection.
        if (got < 0 && errno == EINTR) continue;
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

bool Connection::write(std::string_view data) {
    if (!tls_) return loopback::sendAll(fd_, data);
    while (!data.empty()) {
        int sent = SSL_write(tls_, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)));
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void Connection::closeWrite() {
    // The TLS closing message is itself a write, so it has to go out before the socket's sending
    // side is shut.
    if (tls_) SSL_shutdown(tls_);
    ::shutdown(fd_, SHUT_WR);
}

void Connection::shutdown() { ::shutdown(fd_, SHUT_RDWR); }

void Connection::setReadTimeout(int seconds) {
    timeval limit{seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

int Connection::localPort() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

struct Listener::State {
    int fd = -1;
    int port = 0;
    Handler handler;
    SSL_CTX* tls = nullptr;
    std::thread acceptor;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> accepted{0};
    std::atomic<std::size_t> resumed{0};

    struct Open {
        int fd;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::mutex mu;
    std::list<Open> open;  // connections whose handler runs or ran and was not joined yet

    // Joins the handlers that have finished.
    void reap() {
        // Finished entries move to a local list under the lock and are joined after it is
        // released, so other handlers can close their sockets meanwhile.
        std::list<Open> finished;
        {
            std::lock_guard lock(mu);
            for (auto it = open.begin(); it != open.end();) {
                // Taken before the splice, which moves the entry into the other list; stepping on
                // from it afterwards would walk that list.
                auto next = std::next(it);
                if (it->done) finished.splice(finished.end(), open, it);
                it = next;
            }
        }
        for (auto& c : finished) c.thread.join();
    }

    void serve(Open& c) {
        SSL* ssl = nullptr;
        if (tls) {
            ssl = SSL_new(tls);
            if (ssl && (SSL_set_fd(ssl, c.fd) != 1 || SSL_accept(ssl) != 1)) {
                SSL_free(ssl);
                ssl = nullptr;
            }
            if (ssl && SSL_session_reused(ssl) == 1) ++resumed;
        }
        // With TLS configured, a failed handshake leaves ssl null: the handler is skipped, but the
        // socket is still closed below.
        if (!tls || ssl) {
            Connection conn(c.fd, ssl);
            handler(conn);
        }
        if (ssl) SSL_free(ssl);
        {
            // Closed under the lock, so that stop() never shuts down a number that was reused meanwhile.
            std::lock_guard lock(mu);
            ::close(c.fd);
            c.fd = -1;
        }
        // Has to be the last use of c: once it is set, the accept thread may join this thread and
        // destroy the entry.
        c.done = true;
    }

    void acceptLoop() {
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            // Wakes at least every 200 ms, so a stop is noticed and finished handlers are joined
            // even when nobody connects.
            int ready = ::poll(&p, 1, 200);
            reap();
            if (ready <= 0) continue;
            int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) continue;
            if (stopping) {
                ::close(conn);
                break;
            }
            int one = 1;
            ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++accepted;
            // Held until the thread is stored in its entry. std::list keeps the reference c valid
            // while other entries come and go.
            std::lock_guard lock(mu);
            Open& c = open.emplace_back();
            c.fd = conn;
            c.thread = std::thread([this, &c] { serve(c); });
        }
    }
};

Listener::Listener(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Destroying a std::thread that is still joinable would terminate the process, so all of them are
// joined first.
Listener::~Listener() { stop(); }

base::Result<std::unique_ptr<Listener>> Listener::open(const std::string& host, int port, Handler handler, SSL_CTX* tls) {
    if (host != "127.0.0.1" && host != "::1" && host != "localhost") return base::fail("只能在本机回环地址上监听：" + host);
    // A TLS write to a peer that has gone would otherwise end the process.
    static std::once_flag ignorePipe;
    std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    state->tls = tls;
    TRY_ASSIGN(const loopback::Listening listening,
               loopback::listen(host, port, "无法在 " + host + ":" + std::to_string(port) + " 上监听："));
    state->fd = listening.fd;
    state->port = listening.port;
    // The thread gets the State itself, whose address stays the same when its owning pointer moves
    // into the Listener.
    State* s = state.get();
    s->acceptor = std::thread([s] { s->acceptLoop(); });
    return std::unique_ptr<Listener>(new Listener(std::move(state)));
}

int Listener::port() const { return state_->port; }

std::size_t Listener::accepted() const { return state_->accepted; }

std::size_t Listener::resumed() const { return state_->resumed; }

void Listener::stop() {
    State& s = *state_;
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (s.stopping.exchange(true)) return;
    // Joined first, so that nothing adds to or removes from the list during the steps below.
    s.acceptor.join();
    ::close(s.fd);
    {
        std::lock_guard lock(s.mu);
        for (auto& c : s.open)
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
    for (auto& c : s.open) c.thread.join();
    s.open.clear();
}

}  // namespace devservice
