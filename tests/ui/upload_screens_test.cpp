// The pages of an upload batch: the progress while it runs and the outcome after it.
#include <gtest/gtest.h>

#include "kit/harness.h"
#include "window_view_fixture.h"

namespace {

using kit::Query;

// Shows the progress and result pages from a record filled in by hand, without a real batch:
// running() and ended() set the fields such a batch would leave and draw one frame. The tests then
// read texts and buttons, or click and check the record, the opened addresses and the number of
// cancel requests. One test goes from the first page to the second by setting the finishing fields
// itself. The cancel callback points back at the test, which is why it is dropped before the
// fixture is torn down.
class UploadScreens : public WindowView {
protected:
    int cancels = 0;

    // A batch running, as the controller starts it.
    void running(tessra::Progress progress) {
        d->state.Auth.Token = "t";
        d->page = "progress";
        d->uploading = true;
        // Reset here because table tests call this repeatedly on one record, and a flag from an
        // earlier case would change the next.
        d->cancelling = d->finishing = false;
        d->cancel = [this] { ++cancels; };
        d->progress = std::move(progress);
        h.frame();
    }
    void ended(std::vector<tessra::Result> results, std::string error, int total) {
        d->state.Auth.Token = "t";
        d->page = "result";
        d->uploading = false;
        d->results = std::move(results);
        // `err` takes the moved text and `uploadError` a copy of it. The result page shows the
        // outcome while the window's banner, which `err` could raise, must stay hidden.
        d->uploadError = d->err = std::move(error);
        d->uploadTotal = total;
        h.frame();
    }
    void TearDown() override {
        // The callback captures this test, so it goes before the base class starts to take the
        // record apart.
        d->cancel = nullptr;
        WindowView::TearDown();
    }
};

TEST_F(UploadScreens, ProgressShowsTheFractionAndTheStep) {
    struct Case {
        const char* name;
        tessra::Progress progress;
        bool cancelling;
        const char* percent;
        const char* status;
        const char* button;
        bool disabled;
    };
    // The percentage is rounded to a whole number: 0.0083 is 0.83 and prints as 1%, while 0.125 is
    // exactly 12.5 and prints as 12%. An empty detail gets a waiting text, and saving replaces the
    // detail with its own. The button is disabled while saving and while cancelling.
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
        running(c.progress);
        // Set after running(), which clears the flag, and therefore drawn once more.
        d->cancelling = c.cancelling;
        h.frame();
        EXPECT_TRUE(has(Query::text("正在上传")));
        EXPECT_TRUE(has(Query::text(c.percent)));
        EXPECT_TRUE(has(Query::text(c.status)));
        const auto button = h.find(Query::label(c.button));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->disabled, c.disabled);
    }
}

TEST_F(UploadScreens, CancelAsksTheBatchToStopOnce) {
    running({"uploading", "1 / 1 · A.rp · 正在上传 __dovo_html.zip", 0.4});
    h.click(Query::label("取消上传"));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(d->cancelling);
    EXPECT_TRUE(has(Query::text("正在取消…")));
    // The button has taken a new label, so it is looked up by that; pressing it again must not
    // reach the callback.
    h.click(Query::label("正在取消…"));
    EXPECT_EQ(cancels, 1);
}

TEST_F(UploadScreens, AFinishedBatchGoesOnToItsResult) {
    running({"saving", "上传完成", 1.0});
    d->uploading = false;
    d->cancel = nullptr;
    d->finishing = true;
    // A finish time of zero is already due, so a single frame is enough to leave the page.
    d->finishAt = d->progressTick = 0.0;
    d->results = {tessra::Result{.URL = "http://127.0.0.1:1/project/p/f/n", .ID = "n", .Name = "A.rp"}};
    d->uploadTotal = 1;
    h.frame();
    EXPECT_EQ(d->page, "result");
    EXPECT_FALSE(d->finishing);
    // The displayed fraction arrives at exactly 1.0 even though the bar had hardly any frames to
    // move in.
    EXPECT_EQ(d->displayFraction, 1.0);
    // The page changed during the last frame, so its content is looked for after one more.
    h.frame();
    EXPECT_TRUE(has(Query::text("上传成功")));
}

TEST_F(UploadScreens, ResultStatesTheOutcome) {
    const tessra::Result saved{.URL = "http://127.0.0.1:1/project/p/f/n1", .ID = "n1", .Name = "A.rp"};
    struct Case {
        const char* name;
        std::vector<tessra::Result> results;
        std::string error;
        int total;
        const char* title;
        bool count;         // the line "已完成 <saved> / <total> 份原型"
        bool unticked;      // the sentence about unticked previews
    };
    // Without an error the title reports success. The cancel text gives the cancelled title
    // whether or not something was saved; another error gives a partial or an unfinished title,
    // depending on the saved results. The count appears whenever there is an error, such as "已完成 1
    // / 3 份原型" for the second case, and the unticked sentence needs a saved result as well.
    const Case cases[] = {
        {"all saved", {saved}, "", 1, "上传成功", false, false},
        {"some saved, then an error", {saved}, "B.rp：团队存储空间已满", 3, "部分上传完成", true, true},
        {"cancelled with nothing saved", {}, "上传已取消", 2, "上传已取消", true, false},
        {"cancelled after one was saved", {saved}, "上传已取消", 2, "上传已取消", true, true},
        {"nothing saved", {}, "A.rp：你没有此项目的编辑权限", 1, "上传未完成", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ended(c.results, c.error, c.total);
        EXPECT_TRUE(has(Query::text(c.title)));
        const std::string count = "已完成 " + std::to_string(c.results.size()) + " / " + std::to_string(c.total) + " 份原型";
        EXPECT_EQ(has(Query::text(count)), c.count);
        EXPECT_EQ(has(Query::text("已完成的原型已取消勾选，返回后可继续上传其余原型。")), c.unticked);
        EXPECT_FALSE(has(Query::label("关闭提示"))) << "the window's banner stays hidden";
        EXPECT_EQ(has(Query::text(c.error)), !c.error.empty());
        EXPECT_EQ(has(Query::text("本次没有原型完成上传")), c.results.empty());
        EXPECT_EQ(has(Query::text("A.rp")), !c.results.empty());
        EXPECT_EQ(has(Query::text(saved.URL)), !c.results.empty());
    }
}

TEST_F(UploadScreens, EachSavedPrototypeOpensItsAddress) {
    ended({{.URL = "http://127.0.0.1:1/project/p/f/n1", .ID = "n1", .Name = "A.rp"},
           {.URL = "http://127.0.0.1:1/project/p/f/n2", .ID = "n2", .Name = "B.rp"},
           {.URL = "", .ID = "n3", .Name = "C.rp"}},
          "", 3);
    EXPECT_TRUE(has(Query::text("共 3 份")));
    // The rows share the button label, so the query is narrowed to the row whose key is the
    // result's ID.
    h.click(Query::label("打开").within(Query::key("n2")));
    const auto unaddressed = h.find(Query::label("打开").within(Query::key("n3")));
    ASSERT_TRUE(unaddressed);
    EXPECT_TRUE(unaddressed->disabled);
    // A click on the disabled button adds nothing, so the list below still holds the one address.
    h.click(Query::label("打开").within(Query::key("n3")));
    EXPECT_EQ(h.openedUrls(), (std::vector<std::string>{"http://127.0.0.1:1/project/p/f/n2"}));
}

TEST_F(UploadScreens, BackLeadsToThePreviewsAndClearsTheError) {
    ended({}, "上传已取消", 1);
    h.click(Query::label("返回原型列表"));
    EXPECT_EQ(d->page, "");
    // ended() gave both fields the same text, so this line and the next show that going back
    // clears one and keeps the other.
    EXPECT_EQ(d->err, "");
    EXPECT_EQ(d->uploadError, "上传已取消") << "the outcome stays until the next batch";
}

}  // namespace
