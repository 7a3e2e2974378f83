#include "app/desktop.h"

#include <utility>

#include "kit/window.h"

namespace app {

desktop::desktop(kit::App& app, base::Context context, tessra::State loaded, axure::Collector c)
    : ctx(std::move(context)), state(std::move(loaded)), collector(std::move(c)), ui(&app) {
    stop = [ctx = this->ctx] { ctx.cancel(); };
}

std::unique_ptr<desktop> newDesktop(kit::App& app, const base::Context& ctx) {
    auto [state, loadErr] = tessra::Read();
    // The key file answers at once, so a token it opens is there at the first frame with the
    // destination it leads to; only one it does not open waits for the secret store, in the background.
    const base::Context keyFileOnly = base::Context::withCancel(base::Context());
    keyFileOnly.cancel();
    tessra::OpenToken(state.Auth, keyFileOnly);
    axure::Collector collector{base::http::Client(std::chrono::seconds(30)), axure::DefaultBackupRoots()};
    auto d = std::make_unique<desktop>(app, ctx, std::move(state), std::move(collector));
    d->restoreSelection();
    d->openStoredToken();
    if (loadErr) d->err = d->startupErr = "无法读取设置：" + loadErr->text();
    return d;
}

void desktop::run(job j) {
    if (busy || uploading) return;  // dropped, not queued
    busy = true;
    // The jobs that start-up runs by itself (the account check and what follows it) would otherwise
    // clear the settings error before anyone saw it; it stays until it is closed or replaced.
    if (err != startupErr) err.clear();
    const base::Context jobCtx = base::Context::withTimeout(ctx, timing.job);
    tasks.spawn([this, j = std::move(j), jobCtx] {
        base::Result<apply> outcome = j(jobCtx);
        update([this, &outcome] {
            busy = false;
            if (!outcome) {
                err = outcome.error().text();
                return;
            }
            if (*outcome) (*outcome)();
        });
        jobCtx.cancel();  // releases the deadline
    });
}

void desktop::update(std::function<void()> step) {
    // postAndWait runs at once on the interface thread and returns false without waiting when the
    // application no longer takes work.
    ui->postAndWait([this, &step] {
        if (ctx.done()) return;
        step();
        redraw();
    });
}

void desktop::post(std::function<void()> step) {
    ui->post([this, step = std::move(step)] {
        if (ctx.done()) return;
        step();
        redraw();
    });
}

double desktop::now() const {
    return ui->now();
}

void desktop::every(Clock::duration period, std::function<bool()> step) {
    tasks.spawn([this, period, step = std::move(step)] {
        auto next = Clock::now() + period;
        while (ctx.sleepFor(next - Clock::now())) {
            ui->postAndWait(
                [this, &step] {
                    if (!ctx.done() && step()) redraw(kit::FrameCause::Timer);
                },
                kit::AfterTask::Nothing);
            next += period;
            if (const auto now = Clock::now(); next <= now) next = now + period;  // missed ticks are dropped
        }
    });
}

tessra::Client desktop::client() const {
    tessra::Client c = newClient(state.Settings, state.Auth);
    c.Now = loginClock;
    return c;
}

void desktop::redraw(kit::FrameCause cause) {
    if (win) win->redraw(cause);
}

void desktop::persist() {
    std::lock_guard lock(saves.mutex);
    saves.next = state;
    if (std::exchange(saves.running, true)) return;
    // Closing the window cancels `ctx`: a save that waits for the secret store stops waiting and
    // protects the token with the key file, so that no sign-in is lost.
    tasks.spawn([this] {
        for (;;) {
            tessra::State next;
            {
                std::lock_guard taken(saves.mutex);
                if (!saves.next) {
                    saves.running = false;
                    return;
                }
                next = std::move(*saves.next);
                saves.next.reset();
            }
            if (auto saved = tessra::Save(next, ctx); !saved)
                post([this, why = saved.error().text()] { err = "无法保存设置：" + why; });
        }
    });
}

bool desktop::saving() {
    std::lock_guard lock(saves.mutex);
    return saves.running;
}

void desktop::openStoredToken() {
    if (state.Auth.Sealed.empty()) return;
    openingToken = true;
    tasks.spawn([this, auth = state.Auth]() mutable {
        const std::string sealed = auth.Sealed;
        tessra::OpenToken(auth, ctx);
        post([this, sealed, auth = std::move(auth)] {
            openingToken = false;
            // A sign-in or sign-out meanwhile replaced the stored account.
            if (auth.Token.empty() || !state.Auth.Token.empty() || state.Auth.Sealed != sealed) return;
            state.Auth = auth;
            restoreSelection();
            if (!win) return;  // the window's opening checks the account
            loadAvatar();
            checkAccount();
        });
    });
}

bool desktop::closeRequested() {
    if (!uploading) return true;
    err = "请先取消上传，再关闭窗口";
    redraw();
    return false;
}

bool desktop::quitRequested() {
    if (!uploading) return true;
    err = "请先取消上传，再退出程序";
    redraw();
    return false;
}

}  // namespace app
