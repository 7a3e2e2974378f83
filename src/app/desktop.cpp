#include "app/desktop.h"

#include <thread>

#include "kit/window.h"

namespace app {

void taskGroup::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    std::thread([this, task = std::move(task)] {
        task();
        std::lock_guard lock(mutex_);
        if (--running_ == 0) idle_.notify_all();
    }).detach();
}

bool taskGroup::idle() {
    std::lock_guard lock(mutex_);
    return running_ == 0;
}

void taskGroup::wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_ == 0; });
}

desktop::desktop(kit::App& app, base::Context context, tessra::State loaded, axure::Collector c)
    : ctx(std::move(context)), state(std::move(loaded)), collector(std::move(c)), ui(&app) {
    stop = [ctx = this->ctx] { ctx.cancel(); };
}

std::unique_ptr<desktop> newDesktop(kit::App& app, const base::Context& ctx) {
    auto [state, loadErr] = tessra::Load();
    axure::Collector collector{base::http::Client(std::chrono::seconds(30)), axure::DefaultBackupRoots()};
    auto d = std::make_unique<desktop>(app, ctx, std::move(state), std::move(collector));
    d->restoreSelection();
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
    const tessra::State copy = state;
    if (auto saved = tessra::Save(copy); !saved) err = "无法保存设置：" + saved.error().text();
}

void desktop::keepingSaveError(const std::function<void()>& next) {
    const std::string shown = err;
    next();
    if (!shown.empty()) err = shown;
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
