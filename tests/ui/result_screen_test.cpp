// The result screen and its cards: the outcome table, the folder address, the texts of the cards, copy
// and open, the entry animation that continues the ring's motion, and long names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/harness.h"
#include "ui/result_list.h"
#include "ui/result_view.h"
#include "ui/widgets.h"
#include "window_view_fixture.h"

namespace {

using kit::Query;

// Two saved prototypes with different addresses and names, so the copy and open tests can tell
// which card was used.
const tessra::Result savedA{.URL = "http://127.0.0.1:1/project/p/f/n1", .ID = "n1", .Name = "A.rp"};
const tessra::Result savedB{.URL = "http://127.0.0.1:1/project/p/f/n2", .ID = "n2", .Name = "B.rp"};

// Puts the window's state at the end of a batch and draws it. The tests then query the drawn nodes
// with has() and found(), or call the ui functions on *d directly.
class ResultScreen : public WindowView {
protected:
    // Sets everything the outcome depends on and draws one frame, so other fields such as projects
    // or folderName have to be set before this call to show in it. Calling it again replaces the
    // previous outcome, which lets one test loop over many cases.
    void ended(std::vector<tessra::Result> results, std::string error, int total) {
        d->state.Auth.Token = "t";
        d->page = "result";
        d->uploading = false;
        d->results = std::move(results);
        // Both fields get the same text here. They part later: leaving the screen clears err and
        // keeps uploadError.
        d->uploadError = d->err = std::move(error);
        d->uploadTotal = total;
        // Without an entry time the screen is drawn in its final state, with no animation running.
        d->resultEnterAt.reset();
        h.frame();
    }
    // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. When
    // nothing matches, the test is marked as failed and goes on with a default Found.
    kit::Found found(const Query& q) const {
        auto f = h.find(q);
        EXPECT_TRUE(f) << "nothing found for " << q.value;
        return f.value_or(kit::Found{});
    }
};

TEST(FormatBytes, UnitsAndRoundingHalvesToEven) {
    // Ties go to the even digit: 2560 bytes are 2.5 KB and give 2, 1536 are 1.5 KB and also give
    // 2, 1310720 are 1.25 MB and give 1.2. The unit is chosen before rounding, so 1048575 bytes
    // stay in KB and show as 1024 KB. MB is the largest unit, hence 5120.0 MB.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 B"},         {1023, "1023 B"},        {1024, "1 KB"},          {1536, "2 KB"},
        {2560, "2 KB"},     {1048575, "1024 KB"},    {1048576, "1.0 MB"},     {2500000, "2.4 MB"},
        {1310720, "1.2 MB"}, {1835008, "1.8 MB"},    {5368709120, "5120.0 MB"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(ui::formatBytes(n), text) << n;
}

TEST(ResultMetaText, PagesOrFilesAndTheSize) {
    struct Case {
        int pages, files;
        std::int64_t bytes;
        const char* text;
    };
    // Pages win over files: 3 pages and 40 files mention only the pages. A size of zero is left
    // out, and with nothing to report the fixed sentence stands in.
    const Case cases[] = {
        {3, 40, 2500000, "3 个页面 · 2.4 MB"},
        {0, 12, 0, "12 个文件"},
        {0, 12, 900, "12 个文件 · 900 B"},
        {5, 0, 0, "5 个页面"},
        {0, 0, 2048, "2 KB"},
        {0, 0, 0, "已上传至Tessra"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::resultMetaText({.Count = c.files, .PageCount = c.pages, .Bytes = c.bytes}), c.text) << c.text;
}

TEST_F(ResultScreen, StatusTitleAndBanner) {
    struct Case {
        const char* name;
        std::vector<tessra::Result> results;
        std::string error;
        int total;
        const char *key, *title, *icon, *banner;
        bool count;     // the line "已完成 <saved> / <total> 份原型"
        bool unticked;  // the sentence about unticked previews
    };
    // An error with something saved is partial, and nothing saved is an error even without a text.
    // The cancel text gives the cancelled status in both cases, but the banner still depends on
    // the results: one saved prototype makes it partial while the status key stays cancelled.
    const Case cases[] = {
        {"all saved", {savedA}, "", 1, "success", "上传成功", "check-line", nullptr, false, false},
        {"some saved, then an error", {savedA}, "B.rp：团队存储空间已满", 3, "partial", "部分上传完成", "error-warning-line",
         "partial", true, true},
        {"nothing saved", {}, "A.rp：你没有此项目的编辑权限", 1, "error", "上传未完成", "error-warning-line", "error", true, false},
        {"nothing saved and no error text", {}, "", 1, "error", "上传未完成", "error-warning-line", nullptr, true, false},
        {"cancelled with nothing saved", {}, "上传已取消", 2, "cancelled", "上传已取消", "close-line", "cancelled", true, false},
        {"cancelled after one was saved", {savedA}, "上传已取消", 2, "cancelled", "上传已取消", "close-line", "partial", true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ended(c.results, c.error, c.total);
        const ui::resultStatus status = ui::resultHeaderStatus(*d);
        EXPECT_EQ(status.key, c.key);
        EXPECT_EQ(status.title, c.title);
        EXPECT_EQ(status.icon, c.icon);
        // nullptr marks a case without a banner key to compare; the error text is empty in those
        // cases.
        if (c.banner) EXPECT_EQ(ui::resultBannerKey(*d), c.banner);
        EXPECT_TRUE(has(Query::text(c.title)));
        // Built for every case and expected only where count is set. The second case gives 1 / 3;
        // the success case gives 1 / 1 and must not show it.
        const std::string count = "已完成 " + std::to_string(c.results.size()) + " / " + std::to_string(c.total) + " 份原型";
        EXPECT_EQ(has(Query::text(count)), c.count);
        EXPECT_EQ(has(Query::text("已完成的原型已取消勾选，返回后可继续上传其余原型。")), c.unticked);
        EXPECT_FALSE(has(Query::label("关闭提示"))) << "the window's banner stays hidden";
        EXPECT_EQ(has(Query::text(c.error)), !c.error.empty()) << "the banner";
        EXPECT_EQ(has(Query::text("本次没有原型完成上传")), c.results.empty());
        EXPECT_EQ(has(Query::text("返回原型列表后可检查配置并重新上传")), c.results.empty());
        EXPECT_EQ(has(Query::label("复制链接：A.rp")), !c.results.empty());
        // the way back is the primary button (white on the accent) when nothing was saved
        EXPECT_EQ(found(Query::text("返回原型列表")).textColor == ui::accentTextColor, c.results.empty());
    }
}

// The badge takes the outcome's colour: green, amber and red of the look, anything else muted.
TEST_F(ResultScreen, StatusColoursFollowTheLook) {
    struct Case {
        const char* key;
        std::vector<tessra::Result> results;
        std::string error;
        kit::Color light, dark;
    };
    const Case cases[] = {
        {"success", {savedA}, "", kit::hex("#16A34A"), kit::hex("#4ADE80")},
        {"partial", {savedA}, "B.rp：网络中断", kit::hex("#D97706"), kit::hex("#FBBF24")},
        {"error", {}, "A.rp：网络中断", kit::hex("#DC2626"), kit::hex("#F87171")},
        {"cancelled", {}, "上传已取消", ui::lightPalette.muted, ui::darkPalette.muted},
    };
    for (const bool dark : {false, true}) {
        h.setDark(dark);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.key) + (dark ? " dark" : " light"));
            // The total is 2 for every case, so error and cancelled differ here only in their
            // text. The success case has one result out of two and is still green, so the colour
            // does not depend on the total.
            ended(c.results, c.error, 2);
            EXPECT_EQ(found(Query::key("status-badge")).background, (dark ? c.dark : c.light).scaleAlpha(0.09f));
        }
    }
}

TEST_F(ResultScreen, FolderAddress) {
    // Each web base comes from the program's own constants or settings, so the test follows a
    // changed server. A default Settings object supplies the production one.
    const std::string dev = tessra::DevWebBase;
    tessra::Settings production;
    const std::string web = std::get<1>(production.Servers());
    struct Case {
        const char* name;
        bool developer;
        std::string project, parent;
        std::vector<std::string> urls;
        std::string address;  // after the web base
    };
    // The chosen folder wins over the results' addresses. Without one, the first address with a
    // folder under the project counts: the first of the three is passed over, the second gives f2
    // and f3 is never used. An address with no folder segment or an empty one does not count, nor
    // does project p12, whose id only begins with p1. What remains then is the project's own
    // address.
    const Case cases[] = {
        {"no project", true, "", "f9", {}, ""},
        {"the chosen folder", true, "p1", "f9", {"/project/p1/f2/n1"}, "/project/p1/f9"},
        {"the chosen folder, production", false, "p1", "f9", {}, "/project/p1/f9"},
        {"the first address's folder", true, "p1", "", {"/elsewhere/x", "/project/p1/f2/n1", "/project/p1/f3/n2"},
         "/project/p1/f2"},
        {"addresses without a folder", true, "p1", "", {"/project/p1/n1", "/project/p1//n2", "/project/p12/f/n"},
         "/project/p1"},
        {"no results", false, "p1", "", {}, "/project/p1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d->state.Settings.DeveloperMode = c.developer;
        const std::string base = c.developer ? dev : web;
        d->projectID = c.project;
        d->parentID = c.parent;
        d->results.clear();
        for (const std::string& u : c.urls) d->results.push_back({.URL = base + u, .ID = u});
        // With no project the result is an empty string, not the bare web base, even though a
        // parent folder is set.
        EXPECT_EQ(ui::resultFolderURL(*d), c.address.empty() ? "" : base + c.address);
    }
}

TEST_F(ResultScreen, FolderChipOpensTheFolder) {
    d->state.Settings.DeveloperMode = true;
    d->projects = {{.ID = "p1", .Name = "官网改版"}};
    d->projectID = "p1";
    // With no chosen folder the address has to come from the result: the prototype's id n1 is
    // dropped and the folder f7 remains.
    d->parentID = "";
    d->folderName = "交互稿";
    ended({{.URL = std::string(tessra::DevWebBase) + "/project/p1/f7/n1", .ID = "n1", .Name = "A.rp"}}, "", 1);
    const kit::Found chip = found(Query::label("官网改版 / 交互稿"));
    EXPECT_FALSE(chip.disabled);
    EXPECT_EQ(chip.tooltip, "在网页中打开文件夹");
    h.click(Query::label("官网改版 / 交互稿"));
    EXPECT_EQ(h.openedUrls(), (std::vector<std::string>{std::string(tessra::DevWebBase) + "/project/p1/f7"}));

    d->projectID = "p-missing";  // a project not in the list: no chip
    h.frame();
    EXPECT_FALSE(has(Query::label("官网改版 / 交互稿")));
    EXPECT_FALSE(has(Query::text("官网改版 / 交互稿")));
}

TEST_F(ResultScreen, CopyMarksOneCardAtATime) {
    ended({savedA, savedB, {.URL = "", .ID = "n3", .Name = "C.rp"}}, "", 3);
    EXPECT_TRUE(has(Query::text("共 3 份")));
    // These results carry no page count, file count or size, so their cards show the fallback of
    // resultMetaText.
    EXPECT_TRUE(has(Query::text("已上传至Tessra")));
    h.click(Query::label("复制链接：A.rp"));
    EXPECT_EQ(h.app().clipboardText(), savedA.URL);
    // The mark is kept as a single address in copiedURL, so copying the second card's address
    // takes the mark off the first.
    EXPECT_EQ(d->copiedURL, savedA.URL);
    EXPECT_TRUE(has(Query::label("已复制：A.rp")));
    EXPECT_TRUE(has(Query::text("已复制")));
    h.click(Query::label("复制链接：B.rp"));
    EXPECT_EQ(h.app().clipboardText(), savedB.URL);
    EXPECT_TRUE(has(Query::label("复制链接：A.rp"))) << "the mark moves to the second card";
    EXPECT_TRUE(has(Query::label("已复制：B.rp")));
    EXPECT_EQ(h.findAll(Query::text("已复制")).size(), 1u);

    // a prototype without an address: both buttons disabled, never copied
    const kit::Found copy = found(Query::label("复制链接：C.rp"));
    EXPECT_TRUE(copy.disabled);
    EXPECT_TRUE(found(Query::label("打开：C.rp")).disabled);
    // The click on the disabled button must leave the second card's address on the clipboard.
    h.click(Query::label("复制链接：C.rp"));
    EXPECT_EQ(h.app().clipboardText(), savedB.URL);
    // Now copiedURL equals the third card's empty address, so comparing the two alone would mark
    // that card as copied.
    d->copiedURL = "";
    h.frame();
    EXPECT_TRUE(has(Query::label("复制链接：C.rp"))) << "an empty address never shows as copied";
}

TEST_F(ResultScreen, EachSavedPrototypeOpensItsAddress) {
    ended({savedA, savedB, {.URL = "", .ID = "n3", .Name = "C.rp"}}, "", 3);
    h.click(Query::label("打开：B.rp"));
    h.click(Query::label("打开：C.rp"));
    // The third card has no address and its click adds nothing, so only the second card's address
    // was opened.
    EXPECT_EQ(h.openedUrls(), (std::vector<std::string>{savedB.URL}));
}

TEST_F(ResultScreen, BackLeadsToThePreviewsAndClearsTheError) {
    ended({}, "上传已取消", 1);
    h.click(Query::label("返回原型列表"));
    EXPECT_EQ(d->page, "");
    EXPECT_EQ(d->err, "");
    EXPECT_EQ(d->uploadError, "上传已取消") << "the outcome stays until the next batch";
}

// Names of any length stay inside their card and the window: the name wraps (cut at 100 characters),
// the size line and the folder chip end in an ellipsis, the buttons keep their size.
TEST_F(ResultScreen, LongNamesStayInsideTheirCards) {
    // 203 characters with no space to break at, well past the cut at 100.
    const std::string longName = std::string(120, 'W') + std::string(80, 'w') + ".rp";
    const std::string longAddress = "http://127.0.0.1:1/project/p/f/" + std::string(3000, 'x');
    d->projects = {{.ID = "p", .Name = std::string(200, 'P')}};
    d->projectID = "p";
    d->folderName = std::string(150, 'F');
    std::vector<tessra::Result> results;
    // Very large counts give the longest size line: 1 << 50 bytes are 1073741824.0 MB, and the
    // page count is close to the limit of a 32-bit int.
    for (int i = 0; i < 3; ++i)
        results.push_back({.URL = longAddress + std::to_string(i), .ID = "n" + std::to_string(i), .Count = 1 << 30,
                           .PageCount = 2000000000, .Bytes = 1LL << 50, .Name = longName});
    // Three results with an error make this the partial outcome, so the banner with its
    // 400-character text is checked as well.
    ended(results, "B.rp：" + std::string(400, 'E'), 5);
    const kit::Rect window{0, 0, 440, 560};
    for (const kit::Node& n : h.scene().nodes()) {
        if (n.offscreen || n.visual.empty()) continue;
        // Only texts and interactive nodes are checked, and only to the left and right, with 0.01
        // allowed for float rounding.
        if (n.kind != kit::Kind::Text && !n.interactive()) continue;
        EXPECT_TRUE(n.visual.x >= window.x - 0.01f && n.visual.right() <= window.right() + 0.01f)
            << "\"" << (n.label.empty() ? n.text : n.label).substr(0, 20) << "\" at " << n.visual.x << " " << n.visual.w;
    }
    // The button labels carry the shortened name, so a query with longName itself would find
    // nothing.
    const std::string shown = ui::shownName(longName);
    for (const kit::Found& card : h.findAll(Query::key("n0"))) {
        for (const char* label : {"复制链接：", "打开："}) {
            // All three cards have the same name and therefore the same labels; the search is
            // limited to the card keyed by its result's ID.
            const kit::Found b = found(Query::label(label + shown).within(Query::key("n0")));
            EXPECT_GE(b.visualBounds.x, card.visualBounds.x);
            EXPECT_LE(b.visualBounds.right(), card.visualBounds.right() + 0.01f);
            EXPECT_GE(b.bounds.w, 50) << "the button keeps its size";
        }
    }
}

// After a success the badge starts over the ring's last place, even on the first frame (before any
// layout, from the body's place), turns from the accent to green and settles in its own place.
TEST_F(ResultScreen, EntryContinuesFromTheRing) {
    ended({savedA, savedB}, "", 2);
    // The badge's final place, taken from a run without animation. The end of the animated entry
    // is compared with it.
    const kit::Rect settled = found(Query::key("status-badge")).visualBounds;
    // the same screen entered from the ring, on a fresh window: no layout of the result screen yet
    d->page = "progress";
    d->progress = {"saving", "正在保存结果，请稍候", 0.99};
    d->uploading = true;
    d->progressTick.reset();
    h.frame();
    h.frame();  // the ring's place is known from the frame after its first
    // Copied before the page changes, as the place the badge has to start from.
    const kit::Rect ring = d->progressRingRect;
    ASSERT_GT(ring.w, 0);
    d->uploading = false;
    d->page = "result";
    // Setting the entry time is what starts the animation. It is cleared again once the entry is
    // over, which is checked at the end.
    d->resultEnterAt = h.app().now();
    h.scene().requestFrame();
    // Runs a single frame by hand, so that the very first picture of the entry can be examined.
    h.scene().runFrame();
    const kit::Found first = found(Query::key("status-badge"));
    EXPECT_NEAR(first.visualBounds.center().x, ring.center().x, 1);
    EXPECT_NEAR(first.visualBounds.center().y, ring.center().y, 1);
    // The ratio scales with the ring: a ring rectangle 152 wide gives a badge 104 wide.
    EXPECT_NEAR(first.visualBounds.w, ring.w * 104 / 152, 1) << "as large as the ring's track";
    EXPECT_EQ(found(Query::text("上传成功")).opacity, 0) << "the texts come in later";
    h.settle();
    h.advance(0.3);
    const kit::Found mid = found(Query::key("status-badge"));
    // Halfway, the badge only has to be nearer to its final place than the ring was; the exact
    // curve is left open.
    EXPECT_LT(std::abs(mid.visualBounds.center().y - settled.center().y), std::abs(ring.center().y - settled.center().y));
    h.advance(0.3);
    EXPECT_FALSE(d->resultEnterAt);
    const kit::Found last = found(Query::key("status-badge"));
    EXPECT_NEAR(last.visualBounds.x, settled.x, 0.01);
    EXPECT_NEAR(last.visualBounds.y, settled.y, 0.01);
    EXPECT_EQ(last.background, kit::hex("#16A34A").scaleAlpha(0.09f)) << "green once settled";
    // Idle means that nothing asks for further frames, so the animation has really ended.
    EXPECT_TRUE(h.idle());
}

TEST_F(ResultScreen, ReducedMotionOrFailureShowsEverythingAtOnce) {
    // Two separate reasons to skip the entry: the first round has an entry time but reduced
    // motion, the second has normal motion but a failed batch and no entry time.
    for (const bool reduced : {true, false}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "after a failure");
        h.setReducedMotion(reduced);
        ended({savedA}, reduced ? "" : "B.rp：团队存储空间已满", 2);
        // Has to follow ended(), which resets the entry time.
        if (reduced) d->resultEnterAt = h.app().now();  // as if the ring had handed over
        h.frame();
        // Being idle after this frame shows that no animation was started, and the opacities of 1
        // below that nothing is still fading in.
        EXPECT_TRUE(h.idle());
        EXPECT_EQ(found(Query::text(reduced ? "上传成功" : "部分上传完成")).opacity, 1);
        EXPECT_EQ(found(Query::label("复制链接：A.rp")).opacity, 1);
        EXPECT_EQ(found(Query::label("返回原型列表")).opacity, 1);
    }
}

}  // namespace
