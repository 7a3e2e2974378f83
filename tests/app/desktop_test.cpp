#include "app/desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <latch>
#include <semaphore>
#include <thread>

#include "kit/harness.h"
#include "kit/scene.h"
#include "pump.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A desktop record on the headless kit application, with its own configuration folder.
class DesktopTest : public ::testing::Test {
protected:
    testsupport::ConfigDir dir;
    base::Context ctx = base::Context::withCancel(base::Context());
    kit::Harness h{[](kit::Ui&) {}, kit::HarnessOptions{.size = {200, 100}}};
    std::unique_ptr<app::desktop> d;

    void start() {
        d = app::newDesktop(h.app(), ctx);
        d->win = &h.window();
    }
    void TearDown() override {
        if (d) {
            d->stop();
            // a task may be waiting for the interface thread to take its result
            pumpUntil([&] { return d->tasks.idle(); });
        }
    }
    template <class F>
    bool pumpUntil(F done) {
        return apptest::pumpUntil(h, done);
    }
};

TEST_F(DesktopTest, StartsWithoutAnErrorWhenThereIsNoStateFile) {
    start();
    EXPECT_EQ(d->err, "");
    EXPECT_EQ(d->folderName, "未整理");
    EXPECT_EQ(d->state.Settings.Theme, "system");
    EXPECT_FALSE(d->busy);
}

TEST_F(DesktopTest, InvalidStateFileIsReportedAndTheRestIsKept) {
    std::ofstream(dir.path() / "state.json") << "{\"settings\": {\"developerMode\": true, \"theme\": \"dark\"";
    start();
    EXPECT_TRUE(d->err.starts_with("无法读取设置：")) << d->err;
    EXPECT_GT(d->err.size(), std::string("无法读取设置：").size());
}

TEST_F(DesktopTest, SecondJobWhileOneRunsIsDroppedAndTheFirstApplies) {
    start();
    d->err = "旧的错误";
    std::binary_semaphore release{0};
    std::atomic<int> calls{0};
    bool applied = false;
    d->run([&](const base::Context&) -> base::Result<app::desktop::apply> {
        ++calls;
        release.acquire();
        return [&] { applied = true; };
    });
    EXPECT_TRUE(d->busy);
    EXPECT_EQ(d->err, "");  // cleared when the job starts
    d->run([&](const base::Context&) -> base::Result<app::desktop::apply> {
        ++calls;
        return app::desktop::apply{};
    });
    release.release();
    ASSERT_TRUE(pumpUntil([&] { return !d->busy; }));
    EXPECT_TRUE(applied);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d->err, "");
}

TEST_F(DesktopTest, FailedJobShowsItsErrorAndSkipsTheApplyStep) {
    start();
    d->run([](const base::Context&) -> base::Result<app::desktop::apply> { return base::fail("无法连接服务器"); });
    ASSERT_TRUE(pumpUntil([&] { return !d->busy; }));
    EXPECT_EQ(d->err, "无法连接服务器");
}

TEST_F(DesktopTest, JobsAreRefusedWhileUploading) {
    start();
    d->uploading = true;
    bool called = false;
    d->run([&](const base::Context&) -> base::Result<app::desktop::apply> {
        called = true;
        return app::desktop::apply{};
    });
    EXPECT_FALSE(d->busy);
    apptest::pumpFor(h, 15ms);
    EXPECT_FALSE(called);
}

TEST_F(DesktopTest, JobsGetADeadlineUnderTheApplicationContext) {
    start();
    std::optional<base::Context::Clock::time_point> deadline;
    d->run([&](const base::Context& c) -> base::Result<app::desktop::apply> {
        deadline = c.deadline();
        return app::desktop::apply{};
    });
    ASSERT_TRUE(pumpUntil([&] { return !d->busy; }));
    ASSERT_TRUE(deadline);
    const auto left = *deadline - base::Context::Clock::now();
    EXPECT_GT(left, 110s);
    EXPECT_LE(left, 120s);
}

TEST_F(DesktopTest, NothingIsAppliedAfterTheApplicationContextIsCancelled) {
    start();
    std::binary_semaphore release{0};
    bool applied = false;
    d->run([&](const base::Context&) -> base::Result<app::desktop::apply> {
        release.acquire();
        return [&] { applied = true; };
    });
    d->stop();  // the window closed while the job was in flight
    release.release();
    ASSERT_TRUE(pumpUntil([&] { return d->tasks.idle(); }));
    EXPECT_FALSE(applied);
    EXPECT_TRUE(d->busy);  // the result, busy flag included, is never applied
    // a late update from another thread is dropped too
    bool stepRan = false;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        d->update([&] { stepRan = true; });
        returned = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_FALSE(stepRan);
}

TEST_F(DesktopTest, UpdateFromAWorkerWaitsUntilTheStepRan) {
    start();
    std::atomic<bool> returned{false};
    int value = 0;
    std::thread worker([&] {
        d->update([&] { value = 7; });
        returned = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(value, 7);
}

// An idle window draws nothing: a tick whose step changed nothing asks for no frame; one that did
// redraws, as a timer's frame.
TEST_F(DesktopTest, ATickRedrawsOnlyWhenItsStepChangedSomething) {
    start();
    h.settle();
    std::atomic<int> ticks{0};
    std::atomic<bool> change{false};
    d->every(5ms, [&] {
        ++ticks;
        return change.load();
    });
    const int quiet = h.frames();
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 10; }));
    EXPECT_EQ(h.frames(), quiet);
    change = true;
    const int before = h.scene().framesFor(kit::FrameCause::Timer);
    ASSERT_TRUE(pumpUntil([&] { return h.scene().framesFor(kit::FrameCause::Timer) > before; }));
}

TEST_F(DesktopTest, PersistWritesTheStateOrShowsWhyNot) {
    start();
    d->state.Settings.Theme = "dark";
    d->persist();
    ASSERT_TRUE(pumpUntil([&] { return !d->saving(); }));
    EXPECT_EQ(d->err, "");
    EXPECT_EQ(tessra::Load().first.Settings.Theme, "dark");

    // The configuration folder's place is taken by a file: nothing can be saved there.
    const auto blocked = dir.path() / "blocked";
    std::ofstream(blocked) << "x";
    testsupport::ScopedEnv elsewhere{"TESSRA_DROP_CONFIG_DIR", (blocked / "sub").c_str()};
    d->persist();
    ASSERT_TRUE(pumpUntil([&] { return !d->saving() && !d->err.empty(); }));
    EXPECT_TRUE(d->err.starts_with("无法保存设置：")) << d->err;
}

TEST_F(DesktopTest, CloseAndQuitAreRefusedWhileUploading) {
    start();
    EXPECT_TRUE(d->closeRequested());
    EXPECT_TRUE(d->quitRequested());
    EXPECT_EQ(d->err, "");
    d->uploading = true;
    EXPECT_FALSE(d->closeRequested());
    EXPECT_EQ(d->err, "请先取消上传，再关闭窗口");
    EXPECT_FALSE(d->quitRequested());
    EXPECT_EQ(d->err, "请先取消上传，再退出程序");
}

}  // namespace

namespace {

// Animation times of the record run on the toolkit's clock, which the harness moves.
TEST_F(DesktopTest, AnimationTimesFollowTheToolkitClock) {
    start();
    EXPECT_FALSE(d->progressTick || d->finishAt || d->resultEnterAt);  // unset until a batch starts
    const double started = d->now();
    d->finishAt = started;
    h.advance(0.4);
    EXPECT_DOUBLE_EQ(d->now() - *d->finishAt, 0.4);
}

}  // namespace
