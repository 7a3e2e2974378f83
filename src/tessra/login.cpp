/*
 * Starts a browser login and later trades its key and code for an account. NewPending puts both
 * values into the address, and CompleteLogin posts the same pair, so the caller must keep the
 * PendingLogin in between.
 */
#include "tessra/login.h"


#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/crypto.h"
#include "base/url.h"

namespace tessra {

const base::Error ErrLoginPending = base::Error::sentinel("尚未完成网页授权");

namespace {
constexpr auto loginLifetime = std::chrono::seconds(600);
}

std::pair<PendingLogin, std::string> NewPending(const Settings& settings, Client::Clock::time_point now) {
    auto [api, web, files] = settings.Servers();
    PendingLogin p{.Key = base::crypto::randomHex(16), .Code = base::crypto::randomHex(64), .Created = now, .Server = api};
    std::string address = web + "/remote-login-auth?" + base::encodeQuery({{"key", p.Key}, {"code", p.Code}});
    return {std::move(p), std::move(address)};
}

base::Result<Auth> Client::CompleteLogin(const base::Context& ctx, const PendingLogin& pending) const {
    // An age of exactly 600 seconds still passes.
    if (pending.Server != APIURL || Now() - pending.Created > loginLifetime) {
        return base::fail("授权已过期，请重新发起网页授权");
    }
    ::tessra::Auth auth;
    auto r = request(ctx, "POST", "/auth/remote-login", nlohmann::json{{"key", pending.Key}, {"code", pending.Code}}, auth);
    if (!r) {
        // An answer that ends early counts as not yet confirmed, as does one without token or user
        // ID below.
        if (base::is(r.error(), base::http::EndOfStream)) return base::fail(ErrLoginPending);
        return base::fail(r.error());
    }
    if (auth.Token.empty() || auth.User.ID.empty()) return base::fail(ErrLoginPending);
    // Replaces any server the answer named; Read drops an account whose server differs from the
    // mode's API base.
    auth.Server = APIURL;
    return auth;
}

}  // namespace tessra
