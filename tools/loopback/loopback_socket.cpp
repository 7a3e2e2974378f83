/*
 * Opens a listening TCP socket step by step and writes whole buffers to a connected one. Once the
 * socket exists, a step that reports failure closes it, so the caller owns a descriptor only on
 * success.
 */
#include "loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace loopback {

base::Result<Listening> listen(const std::string& host, int port, std::string_view context) {
    const bool v6 = host == "::1";
    Listening l;
    auto failure = [&](const char* step) {
        // The message is made before close, which could overwrite errno.
        std::string cause = std::system_category().message(errno);
        if (l.fd >= 0) ::close(l.fd);
        return base::fail(std::string(context) + step + "失败（" + cause + "）");
    };
    l.fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l.fd < 0) return failure("创建套接字");
    int one = 1;
    ::setsockopt(l.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Large and aligned enough for either address family.
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<std::uint16_t>(port));
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<std::uint16_t>(port));
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (::bind(l.fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) return failure("绑定端口");
    if (::listen(l.fd, 128) != 0) return failure("监听");
    // bind may have chosen the port, so it is read back. len goes in as the size of the address
    // and comes out as the size written.
    if (::getsockname(l.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return failure("读取端口");
    l.port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port) : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return l;
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        // A signal came before anything was sent, so the same data is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // send may take only part: if 4 of 10 bytes went, the next round sends the other 6.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace loopback
