// Browser login: a one-time key and code in the browser address, and the poll that collects the token.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "base/error.h"
#include "tessra/client.h"
#include "tessra/state.h"

namespace tessra {

// The web side has not confirmed the login yet ("尚未完成网页授权"). Compare by identity.
extern const base::Error ErrLoginPending;

// A browser login in progress. Key and code are secrets: they stay in memory.
struct PendingLogin {
    std::string Key;     // 32 lowercase hex digits
    std::string Code;    // 128 lowercase hex digits
    Client::Clock::time_point Created{};
    std::string Server;  // the API base in force when the login started
};

// A new login for `settings` and the browser address to open:
// <web-site base>/remote-login-auth?code=<Code>&key=<Key>.
std::pair<PendingLogin, std::string> NewPending(const Settings& settings,
                                                Client::Clock::time_point now = Client::Clock::now());

}  // namespace tessra
