// The socket steps the local stand-ins share: a listening socket on the loopback address, and a send
// that writes a whole buffer.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace loopback {

struct Listening {
    int fd = -1;
    int port = 0;  // the one bound, also when the system chose it
};

// Listens on 127.0.0.1 (on ::1 when `host` is "::1") at `port`, 0 letting the system choose, with
// SO_REUSEADDR and a backlog of 128; the socket is closed on exec. An error reads `context` followed
// by the step that failed and the system's reason: "<context>绑定端口失败（Address already in use）".
base::Result<Listening> listen(const std::string& host, int port, std::string_view context);

// Sends all of `data` on a blocking socket, without SIGPIPE; false when the connection failed.
bool sendAll(int fd, std::string_view data);

}  // namespace loopback
