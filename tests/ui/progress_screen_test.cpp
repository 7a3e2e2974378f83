// The progress screen: the eased fraction, the finishing animation and its hand-over to the result
// screen, the ring as screen readers see it, the status line and the cancel button.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "kit/harness.h"
#include "kit/window.h"
#include "ui/progress_ring.h"
#include "ui/progress_view.h"
#include "window_view_fixture.h"

namespace {

using kit::Query;

class ProgressScreen : public WindowView {
protected:
    int cancels = 0;

    // A batch running, as the controller starts it; `smoothing` leaves the smoothing time unset.
    void running(tessra::Progress progress, bool smoothing = true) {
        d->state.Auth.Token = "t";
        d->page = "progress";
        d->uploading = true;
        d->cancelling = d->finishing = false;
        d->finishAt.reset();
        d->resultEnterAt.reset();
        d->displayFraction = 0;
        d->progressTick = smoothing ? std::optional<double>(h.app().now()) : std::nullopt;
        d->cancel = [this] { ++cancels; };
        d->progress = std::move(progress);
        h.frame();
    }
    // The batch succeeds while the screen shows, as the controller reports it.
    void succeeded() {
        d->uploading = false;
        d->cancel = nullptr;
        d->results = {tessra::Result{.URL = "http://127.0.0.1:1/project/p/f/n", .ID = "n", .Name = "A.rp"}};
        d->uploadTotal = 1;
        d->progress.Fraction = 1;
        d->progress.Detail = "上传完成";
        d->finishing = true;
        d->finishAt = d->progressTick = h.app().now();
    }
    kit::Found ring() const {
        auto f = h.find(Query::label("上传进度"));
        EXPECT_TRUE(f) << "the ring";
        return f.value_or(kit::Found{});
    }
    void TearDown() override {
        d->cancel = nullptr;
        WindowView::TearDown();
    }
};

TEST(ProgressPercent, RoundsToTheNearestWholePercentHalvesToEven) {
    const std::pair<double, const char*> cases[] = {
        {0, "0%"}, {0.125, "12%"}, {0.135, "14%"}, {0.375, "38%"}, {0.5, "50%"}, {0.996, "100%"}, {1, "100%"},
    };
    for (const auto& [fraction, text] : cases) EXPECT_EQ(ui::progressPercent(fraction), text) << fraction;
}

// The ring's arc is a polyline of at most 65 points, at least 5, along the circle of radius 52.
TEST(ProgressRing, ArcIsAShortPolylineOnTheCircle) {
    const struct {
        double sweep;
        std::size_t points;
    } cases[] = {{0.02, 5}, {std::numbers::pi / 2, 17}, {2 * std::numbers::pi, 65}};
    for (const auto& c : cases) {
        const kit::Path path = ui::progressArc({100, 100}, -std::numbers::pi / 2, c.sweep);
        ASSERT_EQ(path.commands().size(), c.points) << c.sweep;
        EXPECT_EQ(path.commands().front().op, kit::Path::Command::Move);
        EXPECT_NEAR(path.commands().front().p.x, 100, 1e-3);
        EXPECT_NEAR(path.commands().front().p.y, 48, 1e-3) << "it starts at twelve o'clock";
        for (const auto& cmd : path.commands())
            EXPECT_NEAR(std::hypot(cmd.p.x - 100, cmd.p.y - 100), 52, 1e-3);
    }
    const kit::Path quarter = ui::progressArc({100, 100}, -std::numbers::pi / 2, std::numbers::pi / 2);
    EXPECT_NEAR(quarter.commands().back().p.x, 152, 1e-3) << "clockwise on screen: three o'clock";
    EXPECT_NEAR(quarter.commands().back().p.y, 100, 1e-3);
}

TEST_F(ProgressScreen, ShowsTheFractionAndTheStep) {
    struct Case {
        const char* name;
        tessra::Progress progress;
        bool cancelling;
        const char* percent;
        const char* status;
        const char* button;
        bool disabled;
    };
    const Case cases[] = {
        {"collecting", {"collecting", "1 / 2 · A.rp · 已收集 3 / 9 个资源", 0.0083}, false, "1%", "1 / 2 · A.rp · 已收集 3 / 9 个资源",
         "取消上传", false},
        {"half way", {"collecting", "2 / 2 · B.rp · 正在检查项目权限与空间", 0.5}, false, "50%", "2 / 2 · B.rp · 正在检查项目权限与空间",
         "取消上传", false},
        {"an exact half is printed to the even neighbour", {"uploading", "u", 0.125}, false, "12%", "u", "取消上传", false},
        {"no detail yet", {"collecting", "", 0}, false, "0%", "正在准备上传…", "取消上传", false},
        {"saving cannot be cancelled", {"saving", "1 / 1 · A.rp · 正在保存到Tessra", 0.97}, false, "97%", "正在保存结果，请稍候",
         "取消上传", true},
        {"cancelling", {"uploading", "正在取消…", 0.3}, true, "30%", "正在取消…", "正在取消…", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        running(c.progress, false);
        d->cancelling = c.cancelling;
        h.frame();
        EXPECT_TRUE(has(Query::text("正在上传")));
        EXPECT_TRUE(has(Query::text(c.percent)));
        EXPECT_TRUE(has(Query::text(c.status)));
        const auto button = h.find(Query::label(c.button));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->disabled, c.disabled);
        // the ring to screen readers: a progress bar with its value, described by the status line
        const kit::Found r = ring();
        EXPECT_TRUE(r.progressBar);
        EXPECT_FLOAT_EQ(r.progress, static_cast<float>(c.progress.Fraction));
        EXPECT_EQ(r.description, c.status);
    }
}

TEST_F(ProgressScreen, CancelAsksTheBatchToStopOnce) {
    running({"uploading", "1 / 1 · A.rp · 正在上传 __dovo_html.zip", 0.4});
    h.click(Query::label("取消上传"));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(d->cancelling);
    EXPECT_TRUE(has(Query::text("正在取消…")));
    EXPECT_TRUE(h.find(Query::label("正在取消…"))->disabled);
    h.click(Query::label("正在取消…"));
    EXPECT_EQ(cancels, 1);
}

// The shown fraction chases the reported one on the kit's frame time.
TEST_F(ProgressScreen, SmoothingEasesRisesOnlyAndSkipsStalls) {
    // a rise is eased: after one 1/60 s frame the ring shows a little more, never the target at once
    running({"uploading", "u", 0.2});
    EXPECT_EQ(d->displayFraction, 0) << "no time has passed";
    h.advance(1.0 / 60);
    const double step = std::max(0.28 / 60, 0.2 * 6 / 60);
    EXPECT_NEAR(d->displayFraction, step, 1e-9);
    h.advance(2);
    EXPECT_NEAR(d->displayFraction, 0.2, 1e-9) << "it reaches the target and stops there";
    EXPECT_TRUE(has(Query::text("20%")));

    // a drop (a new stage reporting less) shows at once
    d->progress.Fraction = 0.05;
    h.frame();
    EXPECT_EQ(d->displayFraction, 0.05);
    EXPECT_TRUE(has(Query::text("5%")));

    // a 1 s stall between frames (the window hidden) advances nothing in the frame after it
    d->progress.Fraction = 0.9;
    h.setTime(h.app().now() + 1);
    EXPECT_EQ(d->displayFraction, 0.05);
    h.advance(1.0 / 60);
    EXPECT_GT(d->displayFraction, 0.05) << "the following frames ease again";
    EXPECT_LT(d->displayFraction, 0.9);
}

TEST_F(ProgressScreen, ReducedMotionShowsTheReportedFractionAndStandsStill) {
    h.setReducedMotion(true);
    running({"uploading", "u", 0.42});
    EXPECT_EQ(d->displayFraction, 0.42);
    EXPECT_TRUE(has(Query::text("42%")));
    EXPECT_TRUE(h.idle()) << "nothing asks for frames";
    const QImage before = h.image().copy();
    h.setTime(h.app().now() + 1.3);
    h.frame();
    EXPECT_EQ(h.image(), before) << "the glow and the spark stand still";

    succeeded();
    const int frames = h.frames();
    h.frame();
    EXPECT_EQ(d->page, "result") << "success switches at the first frame";
    EXPECT_FALSE(d->resultEnterAt) << "without the entry animation";
    EXPECT_TRUE(has(Query::text("上传成功")));
    EXPECT_LE(h.frames() - frames, 2);
    EXPECT_TRUE(h.idle());
}

TEST_F(ProgressScreen, UnknownWorkShowsTheTurningArc) {
    running({"collecting", "正在检查项目权限与空间", -1});
    EXPECT_FALSE(has(Query::text("0%")));
    const kit::Found r = ring();
    EXPECT_TRUE(r.progressBar);
    EXPECT_LT(r.progress, 0) << "the amount of work is unknown";
    EXPECT_TRUE(h.scene().animating());
    // the arc turns: the ring looks different a quarter of a cycle later
    const QImage before = h.image().copy();
    h.advance(0.65);
    EXPECT_NE(h.image(), before);
}

// The finishing animation fills the ring, fades the texts and the button, and hands over to the result
// screen exactly once, which then plays its entry and settles.
TEST_F(ProgressScreen, FinishingHandsOverToTheResultExactlyOnce) {
    int handOvers = 0;
    running({"saving", "正在保存结果，请稍候", 0.6});
    h.advance(0.2);
    succeeded();
    const double start = h.app().now();
    bool sawCheck = false, sawFade = false;
    double handOverAt = -1;
    std::string last = d->page;
    for (int i = 0; i < 120 && h.scene().animating(); ++i) {
        h.advance(1.0 / 60);
        if (last == "progress" && d->page == "result") {
            ++handOvers;
            handOverAt = h.app().now() - start;
        }
        if (d->page == "progress" && d->finishing) {
            EXPECT_TRUE(h.find(Query::label("取消上传"))->disabled) << "no cancelling while finishing";
            EXPECT_TRUE(has(Query::text("上传完成"))) << "the saving stage is over";
            if (auto title = h.find(Query::text("正在上传")); title && title->opacity < 1) sawFade = true;
            if (!has(Query::text(ui::progressPercent(d->displayFraction)))) sawCheck = true;
        }
        last = d->page;
    }
    EXPECT_EQ(handOvers, 1);
    EXPECT_GE(handOverAt, 0.4 - 1e-9) << "the finishing lasts at least 0.4 s";
    EXPECT_LE(handOverAt, 0.6) << "and hands over soon after";
    EXPECT_TRUE(sawFade);
    EXPECT_TRUE(sawCheck) << "the percentage gives way to the check mark";
    EXPECT_EQ(d->page, "result");
    EXPECT_FALSE(d->finishing);
    EXPECT_EQ(d->displayFraction, 1.0);
    EXPECT_TRUE(has(Query::text("上传成功")));
    EXPECT_FALSE(d->resultEnterAt) << "the entry animation played and ended";
    EXPECT_TRUE(h.idle()) << "the result screen, once settled, asks for no frames";
    const int frames = h.frames();
    h.advance(2);
    EXPECT_EQ(h.frames(), frames);
}

// Frames 0.3 s apart (a slow machine, a remote display) never fill the ring, since such a gap advances
// nothing; the finishing still hands over, at most a second after it began.
TEST_F(ProgressScreen, FinishingEndsEvenWhenFramesComeSlowly) {
    running({"saving", "正在保存结果，请稍候", 0.6});
    succeeded();
    const double start = h.app().now();
    for (int i = 0; i < 10 && d->page == "progress"; ++i) h.setTime(h.app().now() + 0.3);
    EXPECT_EQ(d->page, "result");
    EXPECT_LE(h.app().now() - start, 1.2 + 1e-9);
    EXPECT_GT(h.app().now() - start, 0.9) << "not before the limit, since the ring never filled";
    EXPECT_EQ(d->displayFraction, 1.0);
}

// The frame that switches screens asks for the next one at once: the window never rests on the last
// picture of the ring until something else redraws it.
TEST_F(ProgressScreen, TheHandOverFrameIsFollowedAtOnce) {
    h.setReducedMotion(true);
    running({"saving", "正在保存结果，请稍候", 0.97});
    succeeded();
    h.scene().requestFrame();
    h.scene().runFrame();
    h.window().afterFrame();
    EXPECT_EQ(d->page, "result");
    EXPECT_TRUE(h.scene().framePending()) << "a frame follows the switch";
    EXPECT_TRUE(h.scene().pendingFor(kit::FrameCause::FollowUp));
    EXPECT_FALSE(has(Query::text("上传成功"))) << "the switching frame drew the progress screen";
    h.settle();
    EXPECT_TRUE(has(Query::text("上传成功")));
}

}  // namespace
