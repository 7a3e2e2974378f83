// The destination controls on the main screen and the folder browser: the list popup's size, keyboard
// and pointer, the buttons' labels and what a choice changes.
#include "ui/picker.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/window.h"
#include "signed_in_fixture.h"
#include "ui/selection_popup.h"
#include "ui/theme.h"

namespace {

using namespace apptest;
using kit::Key;
using kit::Query;

// The width is the anchor's, held between 280 and 420. The height adds up what the popup shows and
// stops at 460, so a long list has to scroll instead of growing the window.
TEST(SelectionPopupSize, FollowsTheListWithinItsLimits) {
    struct Case {
        const char* name;
        float anchor;
        std::size_t items;
        bool titled, createRow;
        kit::Size size;
    };
    // An entry adds 40, the padding 12, the title 34 and the create row 46. Three projects with
    // the create row give 3 * 40 + 12 + 46 = 178, and two titled teams give 34 + 80 + 12 = 126.
    // Twenty entries would need 812 and are cut to 460. An empty list keeps 36 for its line, 48 in
    // all, but with the create row it is only 12 + 46 = 58.
    const Case cases[] = {
        {"3 projects with a team", 300, 3, false, true, {300, 178}},
        {"20 entries are capped", 300, 20, false, false, {300, 460}},
        {"empty list", 300, 0, false, false, {300, 48}},
        {"empty project list with the create row", 300, 0, false, true, {300, 58}},
        {"titled team list", 300, 2, true, false, {300, 126}},
        {"narrow anchor", 200, 1, false, false, {280, 52}},
        {"wide anchor", 500, 1, false, false, {420, 52}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::selectionPopupSize(c.anchor, c.items, c.titled, c.createRow), c.size) << c.name;
}

// The expected values fit a sine around 0.5: the middle at 0, the top after a quarter of the cycle
// (600 ms) and the bottom after three quarters (1800 ms). One full cycle later, at 3000 ms, the
// value is that of 600 ms again. Reduced motion gives the middle at a time that would otherwise be
// the peak.
TEST(AttentionPhase, PulsesEvery2400msAndStaysStillUnderReducedMotion) {
    EXPECT_DOUBLE_EQ(ui::attentionPhase(0, false), 0.5);
    EXPECT_NEAR(ui::attentionPhase(600, false), 1, 1e-9);
    EXPECT_NEAR(ui::attentionPhase(1800, false), 0, 1e-9);
    EXPECT_NEAR(ui::attentionPhase(2400 + 600, false), 1, 1e-9);
    EXPECT_DOUBLE_EQ(ui::attentionPhase(600, true), 0.5);
}

struct Picker : SignedInView {
    // Sets the team on the state directly instead of through the popup, then loads its projects,
    // waits for the load and redraws. Tests that need their own projects replace d->projects after
    // this call, since the load fills that list. A failed ASSERT here leaves only this helper, and
    // the calling test goes on.
    void chooseTeamA() {
        d->teamID = teamA;
        d->loadProjects(false);
        ASSERT_TRUE(idle());
        refresh();
    }
    // Returns a snapshot of the row as it is now, so call it again after each key or pointer step.
    // A missing row is reported without stopping the test, and the empty result keeps the caller's
    // comparisons valid. popup() must not be null here.
    const kit::Found row(const char* name) {
        auto f = popup()->find(Query::label(name));
        EXPECT_TRUE(f) << name;
        return f.value_or(kit::Found{});
    }
};

TEST_F(Picker, ProjectButtonWithoutATeamOpensTheTitledTeamList) {
    signInWithoutTeam();
    ASSERT_TRUE(d->teamID.empty());
    h.click(Query::label("选择项目"));
    ASSERT_NE(popup(), nullptr);
    EXPECT_TRUE(popup()->find(Query::text("请先选择团队")));
    EXPECT_TRUE(popup()->find(Query::label("设计组")));
    // Compares addresses, not values: the selector refers to the very string it will change, so
    // this tells which of the lists is open even while both selections are empty.
    EXPECT_EQ(&d->selector->selection, &d->teamID);
    // title 34 + 2 teams + padding, at least 280 wide
    EXPECT_EQ(popup()->window().size().h, 34 + 2 * 40 + 12);
    EXPECT_GE(popup()->window().size().w, 280);
}

TEST_F(Picker, KeyboardAloneChoosesTeamProjectAndFolder) {
    signInWithoutTeam();
    // team: the pill button is the first control; open it with Enter, move down to the second team
    // and back up, then choose.
    h.key(Key::Tab);
    ASSERT_TRUE(found(Query::label("选择团队")).focused);
    h.key(Key::Enter);
    ASSERT_NE(popup(), nullptr);
    EXPECT_TRUE(found(Query::label("选择团队")).expanded);
    popup()->key(Key::Down);
    popup()->key(Key::Up);
    popup()->key(Key::Enter);
    // Choosing a team starts the loading of its projects; the checks on d->projects and on the
    // saved state hold only once that work is done.
    ASSERT_TRUE(idle());
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(d->teamID, teamA);
    EXPECT_EQ(saved().Selection.TeamID, teamA);
    ASSERT_EQ(d->projects.size(), 2u);

    // project: Tab to the project button, Space opens, Space chooses the highlighted first entry
    refresh();
    // The loop looks at the focus before each Tab and gives up after six, so a control that cannot
    // be reached fails the assertion below instead of looping forever. The folder steps further
    // down use the same pattern with eight.
    for (int i = 0; i < 6 && !found(Query::label("选择项目")).focused; ++i) h.key(Key::Tab);
    ASSERT_TRUE(found(Query::label("选择项目")).focused);
    h.key(Key::Space);
    ASSERT_NE(popup(), nullptr);
    popup()->key(Key::Space);
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->projectID, d->projects[0].ID);
    EXPECT_EQ(saved().Selection.ProjectID, d->projectID);

    // folder: the folder field opens the browser; Tab to the first folder, Enter descends, then Tab to
    // the confirm button
    refresh();
    for (int i = 0; i < 8 && !found(Query::label("选择文件夹")).focused; ++i) h.key(Key::Tab);
    h.key(Key::Enter);
    ASSERT_TRUE(idle());
    ASSERT_EQ(d->page, "folders");
    ASSERT_FALSE(d->folders.empty());
    // A copy, because Enter loads the next level and d->folders may then hold other items, while
    // the ID and the name are still compared at the end.
    const tessra::Item folder = d->folders[0];
    const std::string name = app::folderDisplayName(folder);
    refresh();
    for (int i = 0; i < 8 && !found(Query::label(name)).focused; ++i) h.key(Key::Tab);
    h.key(Key::Enter);
    ASSERT_TRUE(idle());
    // Descending changes only the draft path. The destination itself, parentID and folderName, is
    // checked after the confirm button, which also returns to the main screen, the page with the
    // empty name.
    ASSERT_EQ(d->folderDraftPath.size(), 1u);
    refresh();
    for (int i = 0; i < 8 && !found(Query::label("选择此文件夹")).focused; ++i) h.key(Key::Tab);
    h.key(Key::Enter);
    EXPECT_EQ(d->page, "");
    EXPECT_EQ(d->parentID, folder.ID);
    EXPECT_EQ(d->folderName, name);
    EXPECT_EQ(saved().Selection.ParentID, folder.ID);
}

TEST_F(Picker, OpeningHighlightsTheCurrentChoiceAndUpFromTheFirstWraps) {
    signIn();
    chooseTeamA();
    // Three entries put the current choice in the middle, so a highlight that merely started at
    // the first or the last row would fail.
    d->projects = {{.ID = "p1", .Name = "甲"}, {.ID = "p2", .Name = "乙"}, {.ID = "p3", .Name = "丙"}};
    d->projectID = "p2";
    refresh();
    h.click(Query::label("乙"));
    ASSERT_NE(popup(), nullptr);
    const kit::Color accent = ui::accentFillColor;  // the highlight under white names
    EXPECT_EQ(row("乙").background, accent);
    EXPECT_TRUE(row("乙").selected);
    EXPECT_FALSE(row("甲").selected);
    struct Step {
        Key key;
        kit::Mods mods;
        const char* highlighted;
    };
    // The steps build on each other, each starting from the row the one before left. Up from the
    // first row wraps to the last and Down from the last wraps to the first. The final Down with
    // Shift held must leave the highlight on "甲"; if it moved, "乙" would have it.
    const Step steps[] = {{Key::Home, {}, "甲"}, {Key::Up, {}, "丙"},   {Key::Down, {}, "甲"},
                          {Key::End, {}, "丙"},  {Key::Down, {}, "甲"}, {Key::Down, {.shift = true}, "甲"}};
    for (const Step& s : steps) {
        popup()->key(s.key, s.mods);
        EXPECT_EQ(row(s.highlighted).background, accent) << s.highlighted;
    }
}

TEST_F(Picker, ThePointerTakesTheHighlightOnlyWhenItMoves) {
    signIn();
    chooseTeamA();
    h.click(Query::label("选择项目"));
    ASSERT_NE(popup(), nullptr);
    const kit::Color accent = ui::accentFillColor;  // the highlight under white names
    // The rest of the test relies on this order: "后台" is the first row and "官网" the second, so Up
    // from "官网" lands on "后台".
    ASSERT_EQ(d->projects[0].Name, "后台");
    // the pointer comes over the second row: it takes the highlight
    popup()->move(row("官网").bounds.center());
    popup()->frame();
    popup()->settle();
    EXPECT_EQ(row("官网").background, accent);
    // the keyboard moves on while the pointer rests there: the highlight stays with the keyboard
    popup()->key(Key::Up);
    // Two frames pass with the pointer still over "官网". If the highlight followed the row under
    // the pointer in every frame, it would jump back here and the keyboard would be of no use.
    popup()->frame();
    popup()->frame();
    EXPECT_EQ(row("后台").background, accent);
    EXPECT_NE(row("官网").background, accent);
    // the pointer moves within the row: it takes the highlight back
    kit::Point p = row("官网").bounds.center();
    // A shift of 3 px stays in the same row, so the pointer enters nothing new: movement alone has
    // to be enough to take the highlight.
    popup()->move({p.x + 3, p.y});
    popup()->frame();
    popup()->settle();
    EXPECT_EQ(row("官网").background, accent);
}

TEST_F(Picker, ChoosingTheCurrentEntryClosesWithoutAChange) {
    signIn();
    chooseTeamA();
    // The number of project list requests so far, including the one from chooseTeamA. A reaction
    // to the choice would load the list again and raise it, so the same number at the end shows
    // that nothing was started.
    const int listed = count("/api/v1/teams/" + std::string(teamA) + "/projects");
    h.click(Query::label("设计组"));
    ASSERT_NE(popup(), nullptr);
    popup()->click(Query::label("设计组"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(d->selector, nullptr);
    EXPECT_EQ(d->changedSelection, nullptr);
    EXPECT_EQ(count("/api/v1/teams/" + std::string(teamA) + "/projects"), listed) << "the owner reacted";
}

// Role 32 is marked as read-only, while 33 and an entry without a role are not. The mark has to
// appear both in the main button's label and in the entry's row.
TEST_F(Picker, ReadOnlyMarks) {
    signIn();
    chooseTeamA();
    d->projects = {{.ID = "p32", .Name = "只能看", .Role = 32},
                   {.ID = "p33", .Name = "能编辑", .Role = 33},
                   {.ID = "pn", .Name = "没角色"}};
    struct Case {
        const char* id;
        const char* button;
        bool readOnly;
    };
    for (const Case& c : {Case{"p32", "只能看 · 只读", true}, Case{"p33", "能编辑", false}, Case{"pn", "没角色", false}}) {
        SCOPED_TRACE(c.id);
        d->projectID = c.id;
        refresh();
        EXPECT_TRUE(has(Query::label(c.button)));
    }
    // The loop ended with "pn" as the current project, so the button now carries that name.
    h.click(Query::label("没角色"));
    ASSERT_NE(popup(), nullptr);
    // The search is limited to one row at a time, since a mark found anywhere in the popup would
    // not tell which entry it belongs to.
    EXPECT_TRUE(popup()->find(Query::text("只读").within(Query::label("只能看"))));
    EXPECT_FALSE(popup()->find(Query::text("只读").within(Query::label("能编辑"))));
    EXPECT_FALSE(popup()->find(Query::text("只读").within(Query::label("没角色"))));
}

TEST_F(Picker, EmptyListShowsItsLineAndIgnoresTheKeyboard) {
    signIn();
    chooseTeamA();
    d->projects.clear();
    refresh();
    h.click(Query::label("选择项目"));
    ASSERT_NE(popup(), nullptr);
    EXPECT_TRUE(popup()->find(Query::text("暂无可选项")));
    // The same 58 as in the size table: no entries, 12 of padding and 46 for the create row.
    EXPECT_EQ(popup()->window().size().h, 58);
    popup()->key(Key::Down);
    popup()->key(Key::Enter);
    // Enter has no entry to choose, so it must neither close the list nor change the selection.
    EXPECT_NE(popup(), nullptr);
    EXPECT_TRUE(d->projectID.empty());
}

TEST_F(Picker, CreateProjectOpensTheTeamsWebPage) {
    signIn();
    // The ID holds what a URL path segment has to escape: characters outside ASCII, a space and a
    // slash. The space becomes %20 and the slash %2F; left as it is, the slash would split the ID
    // into two segments.
    d->teams.push_back({.ID = "团队 1/x", .Name = "新团队"});
    d->teamID = "团队 1/x";
    refresh();
    h.click(Query::label("选择项目"));
    ASSERT_NE(popup(), nullptr);
    popup()->click(Query::label("创建项目"));
    refresh();
    EXPECT_EQ(popup(), nullptr);
    const std::string web = d->client().WebURL;
    ASSERT_EQ(h.openedUrls().size(), 1u);
    EXPECT_EQ(h.openedUrls()[0], web + "/team-home/%E5%9B%A2%E9%98%9F%201%2Fx?action=new-project");
}

// Every name in the project list starts at one x, whether its entry has an icon or not, "创建项目"
// included; a hovered destination row stays inside the card's 1 px border.
TEST_F(Picker, NamesLineUpAndRowsKeepTheCardBorder) {
    signIn();
    chooseTeamA();
    d->projects = {{.Icon = "ri:home-line", .ID = "p1", .Name = "有图标"}, {.ID = "p2", .Name = "无图标"}};
    refresh();
    h.click(Query::label("选择项目"));
    ASSERT_NE(popup(), nullptr);
    std::vector<float> starts;
    for (const char* name : {"有图标", "无图标", "创建项目"}) {
        // Looks for the text itself, not the row: the rows may share a left edge while their names
        // do not.
        const auto text = popup()->find(Query::text(name));
        ASSERT_TRUE(text) << name;
        starts.push_back(text->bounds.x);
    }
    EXPECT_FLOAT_EQ(starts[1], starts[0]);
    EXPECT_FLOAT_EQ(starts[2], starts[0]);
    // Closes the popup, so that the pointer steps that follow concern the main screen alone.
    popup()->key(Key::Escape);

    const auto row = h.find(Query::label("项目"));
    ASSERT_TRUE(row);
    h.move(row->bounds.center());
    // The row's node leads to the card through its parent index. The edges are then compared with
    // the card's own position and border width, so the check holds wherever the card is placed.
    const kit::Node* node = h.scene().committed(row->id);
    const kit::Node& card = h.scene().nodes()[node->parent];
    // Without a border the comparisons below would pass for a row that covers the card's edge.
    ASSERT_GT(card.borderWidth[0], 0);
    EXPECT_TRUE(found(Query::label("项目")).background.a > 0) << "the row shows its hover";
    EXPECT_GE(row->bounds.x, card.pos[0] + card.borderWidth[0]);
    EXPECT_GE(row->bounds.y, card.pos[1] + card.borderWidth[0]);
    EXPECT_LE(row->bounds.right(), card.pos[0] + card.size[0] - card.borderWidth[0]);
}

TEST_F(Picker, OpeningAnotherListClosesTheFirst) {
    signIn();
    chooseTeamA();
    h.click(Query::label("设计组"));
    ASSERT_NE(popup(), nullptr);
    // Opens the project list while the team list is still showing. The selector must then refer to
    // projectID, and a single Escape must leave neither list behind.
    ui::openSelection(*d, d->projectID, d->projects, {10, 10, 300, 30});
    refresh();
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(&d->selector->selection, &d->projectID);
    EXPECT_TRUE(popup()->find(Query::label("官网")));
    popup()->key(Key::Escape);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(d->selector, nullptr);
}

// The same click leads to three places, depending on what is still missing: the team list without
// a team, the project list without a project, and the folder browser once both are set.
TEST_F(Picker, FolderRowOpensTheListItNeeds) {
    signInWithoutTeam();
    h.click(Query::label("选择文件夹"));
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(&d->selector->selection, &d->teamID) << "no team: the team list";
    EXPECT_TRUE(popup()->find(Query::text("请先选择团队")));
    popup()->key(Key::Escape);

    chooseTeamA();
    h.click(Query::label("选择文件夹"));
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(&d->selector->selection, &d->projectID) << "a team but no project: the project list";
    EXPECT_TRUE(popup()->find(Query::text("请先选择项目")));
    popup()->click(Query::label("官网"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->projectID, projectA1);
    // Choosing a project also sets the folder name to "未整理", so a project without a chosen folder
    // still shows a destination.
    EXPECT_EQ(d->folderName, "未整理");

    h.click(Query::label("选择文件夹"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(d->page, "folders");
}

TEST_F(Picker, PickingAProjectResetsTheFolderAndSaves) {
    const tessra::Item home{.ID = folderHome, .Name = "首页", .IsDir = true, .ProjectID = projectA1};
    // Signs in with a complete destination already stored, so the test starts with a folder that
    // belongs to the old project and would make no sense under the new one.
    signIn({.TeamID = teamA, .ProjectID = projectA1, .ParentID = folderHome, .FolderPath = {home}});
    ASSERT_TRUE(idle());
    refresh();
    ASSERT_EQ(d->folderName, "首页");
    EXPECT_TRUE(has(Query::text("首页")));
    h.click(Query::label("官网"));
    popup()->click(Query::label("后台"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->projectID, projectA2);
    EXPECT_EQ(d->folderName, "未整理");
    EXPECT_TRUE(d->folderPath.empty());
    // The reset must reach the saved state too; otherwise the old project's folder would come back
    // with the new project when the state is next read.
    const tessra::State s = saved();
    EXPECT_EQ(s.Selection.ProjectID, projectA2);
    EXPECT_TRUE(s.Selection.ParentID.empty());
    EXPECT_TRUE(s.Selection.FolderPath.empty());
}

TEST_F(Picker, ControlsAreDisabledWhileWorking) {
    signIn();
    chooseTeamA();
    // Exactly one of the two flags is set in each round, first busy and then uploading, so each
    // has to disable the controls without the other.
    for (bool uploading : {false, true}) {
        d->busy = !uploading;
        d->uploading = uploading;
        refresh();
        for (const char* label : {"设计组", "选择项目", "选择文件夹", "用户菜单"}) {
            const auto control = h.find(Query::label(label));
            ASSERT_TRUE(control) << label;
            EXPECT_TRUE(control->disabled) << label << (uploading ? " uploading" : " busy");
        }
    }
    d->busy = d->uploading = false;
}

TEST_F(Picker, AttentionRowsPulseUntilAProjectIsChosen) {
    signIn();
    chooseTeamA();
    // The alpha follows the phase of the pulse: lowest at 1800 ms, highest at 600 ms. With reduced
    // motion the time makes no difference: dark gives (31 + 97) / 2 = 64, and light, whose middle
    // is 61.5, gives 61.
    struct Case {
        bool dark, reduced;
        double ms;
        int alpha;
    };
    // light runs between 26 and 97, dark between 31 and 97; reduced motion holds the middle
    const Case cases[] = {{false, false, 1800, 26}, {false, false, 600, 97}, {true, false, 1800, 31},
                          {true, false, 600, 97},   {false, true, 600, 61},  {true, true, 1800, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dark) + std::to_string(c.reduced) + " " + std::to_string(c.ms));
        h.setDark(c.dark);
        h.setReducedMotion(c.reduced);
        // The clock is set in seconds, hence the division. It is set to an absolute time, so the
        // cases may go backwards from 1800 to 600 ms.
        h.setTime(c.ms / 1000);
        h.frame();
        const auto field = h.find(Query::label("项目"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->background.a, c.alpha);
        EXPECT_EQ(field->textColor, c.dark ? kit::hex("#EBD397") : kit::hex("#805D14"));
    }
    d->projectID = projectA1;
    d->previews = {axure::Preview{.Root = "http://127.0.0.1:32767/"}};  // the guide would animate too
    // The last case left reduced motion on, which would keep the screen still by itself and make
    // the idle check below prove nothing.
    h.setReducedMotion(false);
    h.frame();
    EXPECT_EQ(found(Query::label("项目")).background.a, 0);
    h.advance(1);
    EXPECT_TRUE(h.idle()) << "no pulse keeps frames coming once a project is chosen";
}

TEST_F(Picker, FolderBrowserNamesAndConfirmLabels) {
    signIn();
    chooseTeamA();
    d->projectID = projectA1;
    // The stored name of this folder is not the one shown: both the list and the path bar must
    // display it as "[未整理]".
    const tessra::Item unorganised{.ID = "u1", .Name = "[default-unorganizedDir]", .IsDir = true};
    d->folders = {unorganised, {.ID = "f1", .Name = "设计稿", .IsDir = true}, {.ID = "x", .Name = "说明.txt"}};
    d->folderDraftPath = {};
    d->folderParent = "";
    d->page = "folders";
    refresh();
    EXPECT_TRUE(has(Query::label("[未整理]")));
    EXPECT_FALSE(has(Query::label("说明.txt"))) << "files are not listed";
    // At the project root the confirm button names the default destination; inside a folder, as
    // further down, it reads "选择此文件夹".
    EXPECT_TRUE(has(Query::label("上传到未整理")));
    EXPECT_FALSE(has(Query::label("选择此文件夹")));

    d->folders = {{.ID = "x", .Name = "说明.txt"}};
    refresh();
    EXPECT_TRUE(has(Query::text("没有子文件夹"))) << "a level of files only has no folder to show";

    d->folderDraftPath = {unorganised};
    d->folderParent = "u1";
    d->folders = {};
    refresh();
    EXPECT_TRUE(has(Query::text("[未整理]"))) << "the path bar";
    EXPECT_TRUE(has(Query::text("没有子文件夹")));
    EXPECT_TRUE(has(Query::label("选择此文件夹")));
    EXPECT_FALSE(has(Query::label("设置"))) << "no footer on the folder browser";

    d->busy = true;
    refresh();
    // the path bar's buttons are named by their text, the confirm button by its label
    for (const Query& q : {Query::text("项目根目录"), Query::text("[未整理]"), Query::label("选择此文件夹")}) {
        const auto control = h.find(q);
        ASSERT_TRUE(control) << q.value;
        EXPECT_TRUE(control->disabled) << q.value;
    }
    d->busy = false;
}

// The long lists build only the rows in view: after scrolling, the keyboard and the pointer still reach
// the right entry, and the rows shown lie inside their list.
TEST_F(Picker, ALongProjectListFollowsTheKeyboardAndThePointer) {
    signIn();
    chooseTeamA();
    d->projects.clear();
    for (int i = 0; i < 10000; ++i) d->projects.push_back({.ID = fmt::format("p{}", i), .Name = fmt::format("项目 {}", i)});
    // A choice in the middle of the list, so that opening has to scroll by itself to bring it into
    // view.
    d->projectID = "p5000";
    refresh();
    h.click(Query::label("项目 5000"));
    ASSERT_NE(popup(), nullptr);
    const kit::Color accent = ui::accentFillColor;
    const kit::Size size = popup()->window().size();
    // Checks that the row lies within the popup's height and that its visible part still has the
    // full 40 of a row; a row cut off at the edge of the list would show less.
    auto expectShown = [&](const std::string& name) {
        const kit::Found f = row(name.c_str());
        EXPECT_GE(f.visualBounds.y, 0) << name;
        EXPECT_LE(f.visualBounds.bottom(), size.h) << name;
        EXPECT_FLOAT_EQ(f.visualBounds.h, 40) << name << " is shown whole";
    };
    EXPECT_EQ(row("项目 5000").background, accent) << "the current choice is highlighted and shown";
    expectShown("项目 5000");
    // Each step starts where the last one ended. Wrapping between 9999 and 0 makes the list jump
    // across its whole length, where the target row was not built before the key.
    const std::pair<Key, const char*> steps[] = {
        {Key::End, "项目 9999"}, {Key::Down, "项目 0"}, {Key::Up, "项目 9999"}, {Key::Home, "项目 0"}, {Key::Down, "项目 1"}};
    for (const auto& [key, name] : steps) {
        popup()->key(key);
        EXPECT_EQ(row(name).background, accent) << name;
        expectShown(name);
    }
    // the wheel brings rows far down; the pointer takes the highlight of the row under it and chooses it
    popup()->wheel({size.w / 2, size.h / 2}, 0, 40 * 3000);
    // The wheel moved the list by 3000 rows of 40, so row 1 is far above the view and row 3003
    // lies a little below its upper edge.
    EXPECT_FALSE(popup()->find(Query::label("项目 1"))) << "rows far out of view are not built";
    const auto under = popup()->find(Query::label("项目 3003"));
    ASSERT_TRUE(under);
    popup()->move({under->visualBounds.center().x + 1, under->visualBounds.center().y});
    popup()->frame();
    popup()->settle();
    EXPECT_EQ(row("项目 3003").background, accent);
    popup()->click(Query::label("项目 3003"));
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(d->projectID, "p3003");
}

TEST_F(Picker, ALongFolderListScrollsToItsLastFolder) {
    signIn();
    chooseTeamA();
    d->projectID = projectA1;
    d->folders.clear();
    // Every tenth item, those whose number ends in 3, is a file. The list therefore shows 9000
    // folders, and a row's place differs from its item's index.
    for (int i = 0; i < 10000; ++i)
        d->folders.push_back({.ID = fmt::format("f{}", i), .Name = fmt::format("文件夹 {}", i), .IsDir = i % 10 != 3});
    d->page = "folders";
    refresh();
    EXPECT_TRUE(has(Query::label("文件夹 0")));
    EXPECT_FALSE(has(Query::label("文件夹 9999")));
    const kit::Rect list = found(Query::label("文件夹 0")).visualBounds;
    // Far more than the length of the list, about 9000 * 37 = 333000, so the scroll has to stop at
    // the end with the last folder in view.
    h.wheel(list.center(), 0, 1e7f);
    const kit::Found last = found(Query::label("文件夹 9999"));
    EXPECT_FALSE(has(Query::label("文件夹 0")));
    EXPECT_FALSE(has(Query::label("文件夹 9993"))) << "files are not listed";
    const kit::Found before = found(Query::label("文件夹 9992"));
    // Rows are 35 high with gaps of 2. Between 9992 and 9999 there is one gap and then five rows
    // with theirs, 2 + 5 * 37 = 187; a space left for the file 9993 would make it 224.
    EXPECT_FLOAT_EQ(last.bounds.y, before.bounds.bottom() + 2 + 5 * (35 + 2)) << "9994 to 9998 lie between";
    h.move(last.visualBounds.center());
    EXPECT_TRUE(found(Query::label("文件夹 9999")).hovered);
    EXPECT_EQ(found(Query::label("文件夹 9999")).background, ui::lightPalette.card);
    EXPECT_FALSE(found(Query::label("文件夹 9998")).hovered);
    // However long the list is, it must scroll within its own area and not push the confirm button
    // below 560.
    EXPECT_TRUE(found(Query::label("上传到未整理")).visualBounds.bottom() <= 560);
}

TEST_F(Picker, PathBarNavigatesUp) {
    const tessra::Item home{.ID = folderHome, .Name = "首页", .IsDir = true, .ProjectID = projectA1};
    const tessra::Item sub{.ID = folderSub, .Name = "子页", .IsDir = true, .ProjectID = projectA1};
    signIn({.TeamID = teamA, .ProjectID = projectA1});
    ASSERT_TRUE(idle());
    // Opens the browser two levels deep by giving the whole path from the project root, so that
    // the path bar has a middle segment to click.
    d->loadFolders({home, sub});
    ASSERT_TRUE(idle());
    ASSERT_EQ(d->page, "folders");
    refresh();
    // Clicking a segment cuts the draft path after it: {home, sub} becomes {home}, and the list
    // shows the folders inside home, "子页" among them. The root button leaves the path empty.
    h.click(Query::text("首页"));
    ASSERT_TRUE(idle());
    ASSERT_EQ(d->folderDraftPath.size(), 1u);
    EXPECT_EQ(d->folderParent, folderHome);
    refresh();
    EXPECT_TRUE(has(Query::label("子页")));
    h.click(Query::text("项目根目录"));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(d->folderDraftPath.empty());
    refresh();
    EXPECT_TRUE(has(Query::label("上传到未整理")));
}

}  // namespace
