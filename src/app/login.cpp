// Signing in through the browser and keeping the signed-in account fresh: the account check at
// start-up, the login poll, accepting a login, the team list and the avatar picture.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/desktop.h"

namespace app {

// The sizes are tried in this order, so 128 wins when present; a reference that holds only 48 and
// 256 yields the 48 picture.
std::string avatarURL(std::string_view avatar) { return sizedPictureURL(avatar, {"128", "48", "256"}); }

// The scan must be asked for first: `checkAccount` starts a job through `run`, which sets `busy`,
// and `refreshPreviews` starts nothing while that is set.
void desktop::detect() {
    refreshPreviews();
    loadAvatar();
    checkAccount();
}

void desktop::checkAccount() {
    tessra::Client c = client();
    if (state.Auth.Token.empty()) return;
    run([this, c = std::move(c)](const base::Context& jobCtx) -> base::Result<apply> {
        // A failed profile request becomes an empty user, whose empty ID skips the profile step
        // below: the stored profile stays and no error is shown. Only a failed team list sets
        // `err`.
        tessra::User profile = c.request<tessra::User>(jobCtx, "GET", "/auth/user-info", nullptr).value_or(tessra::User{});
        auto teamList = c.List(jobCtx, "/team/user-teams");
        return apply([this, profile = std::move(profile), teamList = std::move(teamList),
                      account = c.Auth.User.ID]() mutable {
            if (!profile.ID.empty() && profile.ID == account) {
                state.Auth.User = std::move(profile);
                persist();
                loadAvatar();
            }
            if (teamList) {
                teams = std::move(*teamList);
                // `run` clears `busy` before it applies this step, so the project job that
                // `syncTeamSelection` may start from here is accepted.
                syncTeamSelection();
            } else {
                err = teamList.error().text();
            }
        });
    });
}

void desktop::startLoginPolling() {
    every(timing.loginPoll, [this] { return checkLogin(); });
}

bool desktop::checkLogin() {
    // The timer, a focus change and the login button all come through here, so the cadence is kept
    // here: after a poll at 10 s, a focus change at 12 s does nothing and a call at 13 s polls
    // again.
    if (!pending || loginChecking || loginClock() - loginCheckedAt < timing.loginPoll) return false;
    if (loginClock() - pending->Created >= timing.loginLifetime) {
        cancelLogin();
        err = "授权已过期，请重新发起网页授权";
        return true;
    }
    tessra::Client c = client();
    const base::Context pollCtx = base::Context::withTimeout(ctx, timing.loginCheck);
    loginCancel = [pollCtx] { pollCtx.cancel(); };
    loginChecking = true;
    loginCheckedAt = loginClock();
    // The task holds its own share of the login, so the poll can finish reading it even after
    // `cancelLogin` resets `pending`.
    tasks.spawn([this, c = std::move(c), pollCtx, polled = pending] {
        base::Result<tessra::Auth> outcome = c.CompleteLogin(pollCtx, *polled);
        update([&] {
            // The poll flags are left alone here: `cancelLogin` has already reset them, and by now
            // they may belong to a newer login's poll.
            if (pending != polled) return;  // cancelled or replaced meanwhile
            loginChecking = false;
            loginCancel = nullptr;
            if (!outcome) {
                if (base::is(outcome.error(), tessra::ErrLoginPending)) {
                    // Still waiting for the user is no failure, so a retry message left by an
                    // earlier poll goes away.
                    err.clear();
                } else {
                    err = "暂时无法检测授权，将自动重试：" + outcome.error().text();
                }
                return;
            }
            acceptLogin(std::move(*outcome));
            const std::string saveErr = err;
            loadAvatar();
            loadLoginTeams();
            if (!saveErr.empty()) err = saveErr;
        });
        pollCtx.cancel();  // releases the deadline
    });
    return true;
}

// Also called with nothing pending, when it only resets the fields. A poll cut off here still
// reports back, but finds that `pending` is no longer its login and changes nothing.
void desktop::cancelLogin() {
    if (loginChecking && loginCancel) loginCancel();
    pending.reset();
    loginCancel = nullptr;
    loginChecking = false;
    loginCheckedAt = {};
}

void desktop::acceptLogin(tessra::Auth auth) {
    cancelLogin();
    state.Auth = std::move(auth);
    err.clear();
    persist();
}

void desktop::loadLoginTeams() {
    tessra::Client c = client();
    run([this, c = std::move(c)](const base::Context& jobCtx) -> base::Result<apply> {
        TRY_ASSIGN(auto teamList, c.List(jobCtx, "/team/user-teams"));
        return apply([this, teamList = std::move(teamList), token = c.Auth.Token]() mutable {
            if (state.Auth.Token != token) return;  // another account meanwhile
            teams = std::move(teamList);
            syncTeamSelection();
        });
    });
}

void desktop::loadAvatar() {
    // The key is set before the download and kept when that fails, so the same avatar text is not
    // fetched again until it changes or `resetAccount` clears it.
    if (state.Auth.User.Avatar == avatarKey) return;
    avatarKey = state.Auth.User.Avatar;
    avatar.reset();
    const std::string address = avatarURL(avatarKey);
    if (address.empty()) return;
    tasks.spawn([this, address, key = avatarKey, timeout = timing.avatar] {
        auto picture = fetchPicture(ctx, address, timeout);
        if (!picture || picture->isSvg()) return;  // an avatar is a bitmap
        update([&] {
            // A slow download for an earlier avatar must not replace the current one.
            if (avatarKey == key) avatar = std::move(*picture);
        });
    });
}

std::string desktop::newLogin() {
    auto [login, address] = tessra::NewPending(state.Settings, loginClock());
    login.Server = client().APIURL;  // the service that its polls go to
    pending = std::make_shared<const tessra::PendingLogin>(std::move(login));
    return address;
}

// `cancelLogin` comes first because `checkLogin` refuses while an older poll is marked as running
// or was made less than a poll period ago.
void desktop::startLogin() {
    cancelLogin();
    const std::string address = newLogin();
    err.clear();
    checkLogin();
    openLoginPage(address);
}

void desktop::openLoginPage(const std::string& address) {
    // Compares the login itself, so a late failure report for an older page does not drop a newer
    // login.
    ui->openUrl(address, [this, started = pending](std::string_view reason) {
        if (pending != started) return;
        cancelLogin();
        err = "无法打开浏览器：" + std::string(reason);
    });
}

// `resetAccount` must precede `newLogin`, since it calls `cancelLogin` and would drop the login
// just made. The first poll is left to the timer or the next focus change.
void desktop::switchUser() {
    resetAccount();
    page.clear();
    openLoginPage(newLogin());
}

void desktop::signOut() {
    resetAccount();
    page.clear();
}

}  // namespace app
