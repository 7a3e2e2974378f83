// The main screen: the preview panel with its checkboxes and guide, the hints and the upload button, the
// account menu, and a whole upload driven through the window against preview-sim and devservice.
#include "ui/main_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "preview_sim.h"
#include "signed_in_fixture.h"
#include "support/published.h"
#include "support/temp_dir.h"
#include "kit/window.h"
#include "ui/widgets.h"
#include "ui/preview_guide.h"

#include <QImage>
#include <QPainter>

namespace {

using namespace apptest;
using kit::Query;

// Fills just the three fields the view tests look at. The pages are default-constructed, so a test
// can rely on how many there are but not on their content. `pages` must not be negative, because
// the cast would turn it into a huge size.
axure::Preview preview(std::string root, std::string fileName, int pages) {
    axure::Preview p;
    p.Root = std::move(root);
    p.FileName = std::move(fileName);
    p.Pages.resize(static_cast<std::size_t>(pages));
    return p;
}

// The tests write straight into the shared state `d` and then call refresh() before they look at
// the window through `h`. No upload has to run to show a given state.
struct MainView : SignedInView {
    // Three previews with different roots, since ticks are stored by root. The second has no file
    // name and the page counts differ (3, 1, 12), so a text found in the window points to one row.
    // Existing entries in `checkedPreviews` are left alone.
    void withPreviews() {
        d->previews = {preview("http://127.0.0.1:32767/", "首页.rp", 3), preview("http://127.0.0.1:32768/", "", 1),
                       preview("http://127.0.0.1:32769/", "后台.rp", 12)};
    }
    // Loads the projects of team A, waits for the load, and then sets the project without checking
    // it against the list. That lets callers pass an ID the list lacks ("9999") or an empty one.
    void chooseProject(const char* id) {
        d->teamID = teamA;
        d->loadProjects(false);
        // A fatal assertion in a helper returns from the helper alone: the calling test runs on,
        // with the project not set.
        ASSERT_TRUE(idle());
        d->projectID = id;
        refresh();
    }
    // A control that isn't found records a failure and also returns false. An EXPECT_FALSE on the
    // result therefore can't pass quietly because a label was renamed.
    bool enabled(const char* label) {
        auto f = h.find(Query::label(label));
        EXPECT_TRUE(f) << label;
        return f && !f->disabled;
    }
};

TEST_F(MainView, EveryPreviewIsCheckedUntilUnticked) {
    signIn();
    withPreviews();
    refresh();
    EXPECT_TRUE(has(Query::text("已选 3 / 3 份")));
    const auto rows = h.findAll(Query::label("首页.rp"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].checkable);
    EXPECT_TRUE(rows[0].checked);
    EXPECT_TRUE(has(Query::text("3 个页面")));
    EXPECT_TRUE(has(Query::text("12 个页面")));
    EXPECT_EQ(h.findAll(Query::text("未获取到文档名，将使用默认名称")).size(), 1u) << "only the preview without a name";

    h.click(Query::label("首页.rp"));
    // The map holds exceptions to the default: a preview without an entry counts as ticked. After
    // one click there is one entry, false, and the count goes from 3 to 2 of 3.
    EXPECT_EQ(d->checkedPreviews, (std::map<std::string, bool>{{"http://127.0.0.1:32767/", false}}));
    EXPECT_TRUE(has(Query::text("已选 2 / 3 份")));
    EXPECT_FALSE(found(Query::label("首页.rp")).checked);
    h.click(Query::label("首页.rp"));
    // Checks the box and not the map, so ticking again may either erase the entry or set it to
    // true.
    EXPECT_TRUE(found(Query::label("首页.rp")).checked);
}

TEST_F(MainView, HintsAndTheUploadButton) {
    // A null `hint` means that neither hint may show. The button can be disabled without a hint,
    // as when there are no previews, no project is chosen or work is under way.
    struct Case {
        const char* name;
        bool previews, untickAll;
        const char* project;
        bool busy;
        const char* hint;
        bool uploadEnabled;
    };
    const Case cases[] = {
        {"ready", true, false, projectA1, false, nullptr, true},
        {"read-only project", true, false, projectA2, false, "此项目为只读，请选择有编辑权限的项目", false},
        {"project not in the list", true, false, "9999", false, "此项目为只读，请选择有编辑权限的项目", false},
        {"nothing ticked", true, true, projectA1, false, "请勾选至少一份原型", false},
        {"read-only wins over nothing ticked", true, true, projectA2, false, "此项目为只读，请选择有编辑权限的项目", false},
        {"no previews", false, false, projectA1, false, nullptr, false},
        {"no project", true, false, "", false, nullptr, false},
        {"working", true, false, projectA1, true, nullptr, false},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one `d`, so ticks left by the case before would change the count of this
        // one.
        d->previews.clear();
        d->checkedPreviews.clear();
        if (c.previews) withPreviews();
        // Has to follow withPreviews(): the entries are made from the roots in the list, and an
        // empty list would leave nothing unticked.
        if (c.untickAll)
            for (const auto& p : d->previews) d->checkedPreviews[p.Root] = false;
        chooseProject(c.project);
        // Set after chooseProject(), so that the project load runs with the flag off and the flag
        // affects just the screen under test. It is cleared at the end of the round for the same
        // reason.
        d->busy = c.busy;
        refresh();
        // Both hints are checked in each case, so showing the wrong one, or both together, fails
        // too. The null test on `c.hint` comes first because a std::string must not be built from
        // a null pointer.
        for (const char* hint : {"此项目为只读，请选择有编辑权限的项目", "请勾选至少一份原型"})
            EXPECT_EQ(has(Query::text(hint)), c.hint && std::string(c.hint) == hint) << hint;
        EXPECT_EQ(enabled("上传原型"), c.uploadEnabled);
        d->busy = false;
    }
}

TEST_F(MainView, WorkingDisablesTheChoicesButNotTheOpenButtons) {
    signIn();
    withPreviews();
    chooseProject(projectA1);
    const char* const choices[] = {"用户菜单", "设计组", "官网", "选择文件夹", "重新检测", "首页.rp", "后台.rp", "上传原型"};
    // one disabled look for every kind of control: content muted and faded, as on the glass buttons
    const auto looksDisabled = [&](const char* label) {
        const auto control = h.find(Query::label(label));
        // A missing control counts as not looking disabled. An enabled one normally leaves here
        // through its opacity, before its contents are examined.
        if (!control || control->opacity > 0.7f) return false;
        const auto& nodes = h.scene().nodes();
        for (const kit::Node& n : nodes) {  // its texts and icons, but not those of a live button inside it
            bool inside = false, live = false;
            // Climbs from the node towards the root and stops at the control, or at the root if
            // the node lies elsewhere. `live` is updated at each step, so an enabled interactive
            // ancestor between the node and the control exempts the node. In a disabled preview
            // row, for example, the icon of the open button is skipped while the file name is
            // still checked.
            for (std::uint32_t a = n.parent; a != kit::noNode && !inside; a = nodes[a].parent) {
                inside = nodes[a].id == control->id;
                live = live || (nodes[a].interactive() && !nodes[a].effDisabled);
            }
            if (live) continue;
            if (inside && (n.kind == kit::Kind::Text || n.kind == kit::Kind::Icon) &&
                (n.effColor != h.theme().mutedText || n.effOpacity > 0.7f))
                return false;
        }
        return true;
    };
    refresh();
    // The baseline with nothing running. If looksDisabled() returned true here as well, the same
    // answer in the second loop would prove nothing.
    for (const char* label : choices)
        if (std::string_view(label) != "上传原型") {
            EXPECT_FALSE(looksDisabled(label)) << label;
        }
    // Sets the flag alone, with no upload task behind it, so the state holds still until the test
    // clears it.
    d->uploading = true;
    refresh();
    for (const char* label : choices) {
        EXPECT_FALSE(enabled(label)) << label;
        EXPECT_TRUE(looksDisabled(label)) << label;
    }
    // each open button says which preview it opens
    const auto open = h.find(Query::label("打开预览网页：首页.rp"));
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->disabled);
    EXPECT_TRUE(has(Query::label("打开预览网页：后台.rp")));
    // Clicks a point and not a label: the open button lies inside the row, so this shows which of
    // the two gets a press at that spot.
    h.click(open->bounds.center());
    EXPECT_EQ(h.openedUrls(), (std::vector<std::string>{"http://127.0.0.1:32767/"}));
    EXPECT_TRUE(d->checkedPreviews.empty()) << "the click was the open button's, not the row's";
    d->uploading = false;
}

TEST_F(MainView, TheGuideShowsWhileNothingIsFoundAndAnimatesOnlyWhenAllowed) {
    signIn();
    d->scanning = true;
    refresh();
    EXPECT_TRUE(has(Query::text("正在查找本机 Axure 预览…")));
    EXPECT_FALSE(has(Query::text("尚未发现原型")));

    d->scanning = false;
    d->projectID = projectA1;  // no attention pulse: only the guide animates
    h.setReducedMotion(true);
    refresh();
    EXPECT_TRUE(has(Query::text("尚未发现原型")));
    EXPECT_TRUE(has(Query::text("在 Axure 中点击 Preview，保持预览开启。")));
    // Half a second passes first, so that an animation still running would be seen by the idle
    // check.
    h.advance(0.5);
    EXPECT_TRUE(h.idle()) << "a still picture under reduced motion";

    h.setReducedMotion(false);
    refresh();
    // The counter includes frames drawn earlier, so the test compares the difference over one
    // second.
    const int before = h.frames();
    h.advance(1);
    EXPECT_GE(h.frames() - before, 30) << "at least 30 frames a second while the guide plays";

    withPreviews();
    // The list changes without a refresh() call. The new content has to be drawn and the window
    // come to rest within 1.1 s of advanced time.
    h.advance(0.1);
    h.advance(1);
    EXPECT_TRUE(h.idle()) << "the guide stops once previews are found";
}

TEST_F(MainView, GuideDrawingFollowsThePaletteAndTheWidth) {
    // The drawing is painted from the palette alone: a dark palette changes every stroke; a narrow box
    // takes the full width.
    auto render = [](float width, const ui::palette& p, double tau) {
        QImage image(static_cast<int>(width), 124, QImage::Format_ARGB32_Premultiplied);
        // Starts fully transparent, so that any pixel with alpha above zero was put there by the
        // drawing.
        image.fill(Qt::transparent);
        QPainter qp(&image);
        kit::Painter painter(qp, 1, 0);
        ui::paintPreviewGuide(painter, {0, 0, width, 124}, tau, p);
        return image;
    };
    const QImage wide = render(300, ui::lightPalette, 0.3);
    const QImage narrow = render(200, ui::lightPalette, 0.3);
    // Looks down one pixel column for paint of any colour.
    auto inked = [](const QImage& image, int x) {
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
        return false;
    };
    // Centring leaves (300 - 230) / 2 = 35 pixels on each side, so column 20 lies in the empty
    // margin. At 200 the box is narrower than 230, there is no margin, and column 1 has paint.
    EXPECT_FALSE(inked(wide, 20)) << "a 300 wide box centres the 230 wide window";
    EXPECT_TRUE(inked(narrow, 1)) << "a 200 wide box is filled";
    // Width and phase equal those of `wide`, so a difference can come from the palette alone. The
    // next check varies just the phase in the same way.
    EXPECT_NE(render(300, ui::darkPalette, 0.3), wide);
    EXPECT_NE(render(300, ui::lightPalette, 0.6), wide) << "the phase moves the pointer";
}

TEST_F(MainView, AccountMenuSignsOut) {
    signIn();
    refresh();
    h.click(Query::label("用户菜单"));
    EXPECT_EQ(h.menuItems(), (std::vector<std::string>{"切换用户", "退出登录"}));
    h.chooseMenuItem("退出登录");
    refresh();
    EXPECT_TRUE(d->state.Auth.Token.empty());
    EXPECT_TRUE(has(Query::label("网页授权登录")));
}

// The screens at the extremes of real use: every text keeps the height its content needs, and every
// control the user can reach lies inside the window and below the title strip.
TEST_F(MainView, ScreensHoldAtTheExtremes) {
    constexpr float titleStrip = 44;
    const std::string error = "无法获取项目列表：服务器没有回应，请检查网络连接后重试（连接 127.0.0.1 超时）";
    // Checks the scene as last drawn, so it has to be called again after each refresh or scroll.
    auto expectScreenHolds = [&] {
        const kit::Size window{440, 560};
        for (const kit::Node& n : h.scene().nodes()) {
            if (n.kind == kit::Kind::Text && !n.text.empty()) {
                // Compares the height the layout gave with the height the content needs. The 0.01
                // allows for float rounding.
                EXPECT_GE(n.size[1], n.fit[1] - 0.01f) << "text \"" << n.text << "\" is squeezed";
            }
            // Rows scrolled out of view are skipped, since they may well lie beyond the window
            // edges. The scrolled checks below cover the end of the list.
            if (!n.interactive() || n.offscreen || n.visual.empty()) continue;
            const kit::Rect r = n.visual;
            EXPECT_TRUE(r.x >= 0 && r.right() <= window.w && r.y >= titleStrip && r.bottom() <= window.h)
                << "control \"" << n.label << "\" at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
        }
    };
    signIn();
    for (const int count : {0, 3, 10, 50, 500}) {
        for (const bool withError : {false, true}) {
            for (const bool readOnly : {false, true}) {
                SCOPED_TRACE(fmt::format("{} previews, error {}, read-only {}", count, withError, readOnly));
                d->previews.clear();
                // Each preview gets its own root, because the root is both the key of its row and
                // the key of its tick. Page counts run from 1 to 7.
                for (int i = 0; i < count; ++i)
                    d->previews.push_back(preview(fmt::format("http://127.0.0.1:{}/", 40000 + i),
                                                  fmt::format("原型 {}.rp", i), i % 7 + 1));
                chooseProject(readOnly ? projectA2 : projectA1);
                d->err = withError ? error : "";
                refresh();
                // Nothing is ever unticked in this test, so both numbers equal `count`, including
                // "0 / 0" for an empty list.
                ASSERT_TRUE(has(Query::text(fmt::format("已选 {} / {} 份", count, count))));
                EXPECT_EQ(has(Query::text(error)), withError);
                expectScreenHolds();
                if (count > 0) {  // scrolled to the end of the list
                    // The distance is far more than the list is long, so the view ends at its
                    // limit whatever the count. The last row having a visible area proves that the
                    // end was reached.
                    h.wheel(found(Query::key(d->previews[0].Root)).visualBounds.center(), 0, 1e6f);
                    const kit::Found last = found(Query::key(d->previews.back().Root));
                    EXPECT_FALSE(last.visualBounds.empty());
                    expectScreenHolds();
                    // Scrolls back to the top, because the next round aims its wheel at the first
                    // row and needs that row in view.
                    h.wheel(last.visualBounds.center(), 0, -1e6f);
                }
            }
        }
    }
    d->previews.clear();
    // The same checks for the folder list, where rows are found by label. The names are numbered,
    // so the last label follows from the count: 1000 folders end at "文件夹 999".
    for (const int count : {0, 20, 60, 1000}) {
        for (const bool withError : {false, true}) {
            SCOPED_TRACE(fmt::format("{} folders, error {}", count, withError));
            d->folders.clear();
            for (int i = 0; i < count; ++i)
                d->folders.push_back({.ID = fmt::format("f{}", i), .Name = fmt::format("文件夹 {}", i), .IsDir = true});
            d->page = "folders";
            d->err = withError ? error : "";
            refresh();
            ASSERT_TRUE(has(Query::text("选择文件夹")));
            EXPECT_EQ(has(Query::text(error)), withError);
            expectScreenHolds();
            if (count > 0) {  // scrolled to the end of the list
                h.wheel(found(Query::label("文件夹 0")).visualBounds.center(), 0, 1e6f);
                EXPECT_FALSE(found(Query::label(fmt::format("文件夹 {}", count - 1))).visualBounds.empty());
                expectScreenHolds();
                h.wheel(found(Query::label(fmt::format("文件夹 {}", count - 1))).visualBounds.center(), 0, -1e6f);
            }
        }
    }
}

// Names the service or a preview chooses: nothing reorders or hides text, line breaks are spaces, an
// empty name gets a placeholder for the eye and the screen reader, and a name of any length stays inside
// its control. Each name is the team's, the user's, a project's, a folder's and a preview's at once.
TEST_F(MainView, NamesFromOutsideShowSafely) {
    struct Case {
        const char* what;
        std::string name, shown;
    };
    // Expected results worth tracing: a run of line breaks and blanks becomes one space, and one
    // at the end disappears. U+0085 counts as a line break, hence the space in "C D", while an
    // escape character goes but the "[2J" after it stays. A stray byte gives one replacement
    // character, and a sequence cut after two bytes gives two. The cut at 100 letters adds an
    // ellipsis. The literal is split after "\x01" because the B would otherwise be read as another
    // hex digit.
    const Case cases[] = {
        {"right-to-left override", "\u202Eexe.live", "exe.live"},
        {"isolates and marks", "\u2067设计\u2069\u200F组\u200E", "设计组"},
        {"zero-width characters", "市\u200B场\uFEFF组\u2060\u00AD", "市场组"},
        {"control characters", std::string("A\x01" "B\x7f" "C\u0085D\x1b[2J"), "ABC D[2J"},
        {"line breaks", "第一行\n第二行\r\n\t 第三行\u2028", "第一行 第二行 第三行"},
        {"not UTF-8", "\xff组\xe4\xb8", "\uFFFD组\uFFFD\uFFFD"},
        {"emoji sequence kept", "👩\u200D💻 组", "👩\u200D💻 组"},
        {"empty", "", "（未命名）"},
        {"only invisible", "\u200B \n\u202E", "（未命名）"},
        {"5,000 letters", std::string(5000, 'W'), std::string(100, 'W') + "…"},
    };
    const kit::Rect window{0, 0, 440, 560};
    // Takes the surface as a parameter because a popup has its own scene, with coordinates
    // starting at its own corner. The same check then serves the main window and the team list.
    auto expectInside = [&](kit::Surface& s, kit::Rect bounds) {
        for (const kit::Node& n : s.scene().nodes()) {
            if (!n.interactive() || n.offscreen || n.visual.empty()) continue;
            EXPECT_TRUE(n.visual.x >= bounds.x && n.visual.right() <= bounds.right() + 0.01f && n.visual.y >= bounds.y &&
                        n.visual.bottom() <= bounds.bottom() + 0.01f)
                << "control \"" << n.label << "\" at " << n.visual.x << "," << n.visual.y << " " << n.visual.w << "x"
                << n.visual.h;
        }
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d->teams = {{.ID = teamA, .Name = c.name}, {.ID = teamB, .Name = "市场组"}};
        d->teamID = teamA;
        d->state.Auth.User.Name = c.name;
        d->projects = {{.ID = projectA1, .Name = c.name}};
        d->projectID = projectA1;
        d->folderName = c.name;
        d->previews = {preview("http://127.0.0.1:32767/", c.name + ".rp", 1)};
        // The round before ended on the folder page, so the main page has to be restored first.
        d->page.clear();
        refresh();
        // A lower bound, since the same name is also given to the folder and the user and may
        // match more often.
        EXPECT_GE(h.findAll(Query::label(c.shown)).size(), 2u) << "the team and project buttons";
        // The expected label is computed here, because the suffix changes the outcome: an empty
        // name becomes ".rp", which isn't empty, so the placeholder in `c.shown` would not fit.
        EXPECT_TRUE(has(Query::label(ui::shownName(c.name + ".rp")))) << "the preview row";
        // every control and every text of the name inside the window, the account menu still reachable
        expectInside(h, window);
        for (const kit::Node& n : h.scene().nodes()) {
            if (n.kind == kit::Kind::Text && n.text == c.shown) EXPECT_LE(n.visual.right(), window.w + 0.01f);
        }
        h.click(Query::label("用户菜单"));
        EXPECT_EQ(h.menuItems(), (std::vector<std::string>{"切换用户", "退出登录"}));
        // Closes the menu before the next click, which is meant for the team button.
        h.key(kit::Key::Escape);

        h.click(Query::label(c.shown));  // the team pill opens the team list
        ASSERT_NE(popup(), nullptr);
        EXPECT_TRUE(popup()->find(Query::label(c.shown))) << "the popup row";
        expectInside(*popup(), {0, 0, popup()->window().size().w, popup()->window().size().h});
        popup()->key(kit::Key::Escape);
        refresh();

        d->folders = {{.ID = "f1", .Name = c.name, .IsDir = true}};
        d->page = "folders";
        refresh();
        EXPECT_TRUE(has(Query::label(c.shown))) << "the folder row";
        expectInside(h, window);
    }
}

// The whole step through the window: two previews on preview-sim, the destination chosen with clicks,
// both uploaded; devservice then holds what collection fetched, and each address serves start.html.
TEST_F(MainView, UploadsTwoPreviewsThroughTheWindow) {
    testsupport::ScopedEnv trust("CURL_CA_BUNDLE", service.caFile().c_str());
    signInWithoutTeam();
    // Keeps the preview servers running to the end of the test: the upload reads from them, and so
    // does the second collection afterwards.
    std::vector<std::unique_ptr<previewsim::Server>> sims;
    for (const char* name : {"Alpha.rp", "Beta.rp"}) {
        auto sim = previewsim::Server::start(previewsim::synthetic({.pages = 3, .fileName = name}));
        ASSERT_TRUE(sim.has_value()) << sim.error().text();
        // The preview comes from inspecting a running server, so its root and pages are real,
        // unlike those made by preview().
        auto inspected = d->collector.Inspect(ctx, (*sim)->root());
        ASSERT_TRUE(inspected.has_value()) << inspected.error().text();
        d->previews.push_back(*inspected);
        sims.push_back(std::move(*sim));
    }
    refresh();
    EXPECT_TRUE(has(Query::text("已选 2 / 2 份")));

    h.click(Query::label("选择团队"));
    h.popup()->click(Query::label("设计组"));
    // The project list depends on the team, so its load has to finish before the project popup is
    // opened.
    ASSERT_TRUE(idle());
    refresh();
    h.click(Query::label("选择项目"));
    h.popup()->click(Query::label("官网"));
    ASSERT_TRUE(idle());
    refresh();
    ASSERT_EQ(d->projectID, projectA1);
    ASSERT_TRUE(enabled("上传原型"));
    h.click(Query::label("上传原型"));
    bool sawRing = false;
    // The ring is gone once the result screen shows, so it is looked for on each pass of the wait.
    // The wait ends when the upload flag is off and no task is left.
    ASSERT_TRUE(pumpUntil([&] {
        if (auto ring = h.find(Query::label("上传进度")); ring && ring->progressBar) sawRing = true;
        return !d->uploading && d->tasks.idle();
    }));
    EXPECT_TRUE(sawRing) << "the batch showed the progress ring";
    EXPECT_EQ(d->err, "");
    ASSERT_EQ(d->results.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Collects the same preview again, independently of the upload, to get the files that the
        // service should now hold. Results are matched to previews by index, so this also requires
        // them to keep their order.
        auto files = d->collector.Collect(ctx, nullptr, d->previews[i]);
        ASSERT_TRUE(files.has_value()) << files.error().text();
        EXPECT_EQ(d->results[i].Name, i == 0 ? "Alpha.rp" : "Beta.rp");
        testsupport::expectPublished(service, d->results[i], files->files);
    }

    // the ring fills and hands over to the result screen, whose cards copy each address
    EXPECT_EQ(d->page, "progress");
    // The uploads are finished but the page is still "progress". The change to "result" comes with
    // animation time, which the harness advances by hand.
    h.advance(1.5);
    ASSERT_EQ(d->page, "result");
    EXPECT_TRUE(h.idle());
    EXPECT_TRUE(has(Query::text("上传成功")));
    EXPECT_TRUE(has(Query::text("共 2 份")));
    for (const char* name : {"Alpha.rp", "Beta.rp"}) EXPECT_TRUE(has(Query::label(std::string("打开：") + name)));
    // Uses the second card on purpose: a button that copied the first address whatever its card
    // would pass on the first.
    h.click(Query::label("复制链接：Beta.rp"));
    EXPECT_EQ(h.app().clipboardText(), d->results[1].URL);
    EXPECT_TRUE(has(Query::label("已复制：Beta.rp")));
    h.click(Query::label("返回原型列表"));
    EXPECT_TRUE(has(Query::label("上传原型")));
}

}  // namespace
