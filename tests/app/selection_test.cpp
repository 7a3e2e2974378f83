// Destination selection against devservice: restoring, reconciling with the service's lists, the
// user's choices and forgetting the account.
#include <gtest/gtest.h>

#include "controller_fixture.h"

namespace {

using namespace apptest;

// Its tests store a selection, start the controller on it and compare the record and the saved
// state with what they expect. `sub` carries the name the service gives folderSub, so a test that
// stores another name for that id can tell a refreshed entry from the stored one.
struct Selection : ControllerTest {
    tessra::Item home{.ID = folderHome, .Name = "首页", .IsDir = true, .ProjectID = projectA1};
    tessra::Item sub{.ID = folderSub, .Name = "子页", .IsDir = true, .ProjectID = projectA1};

    // ParentID is derived from the last folder of the path, so the two agree: {home, sub} gives
    // folderSub, and an empty path gives "", the unorganised folder. The id is copied before the
    // path is moved away.
    tessra::Selection chosen(std::vector<tessra::Item> path, std::string project = projectA1,
                             std::string team = teamA) {
        const std::string parent = path.empty() ? "" : path.back().ID;
        return {.TeamID = team, .ProjectID = project, .ParentID = parent, .FolderPath = std::move(path)};
    }
    // The state file as the program finds it, then the team list arriving as after the account check.
    void startAndSync() {
        start();
        // Set by hand because syncTeamSelection works on the list the record holds. The wait that
        // follows covers the project list and the folder check it starts.
        d->teams = {{.ID = teamA, .Name = "设计组"}, {.ID = teamB, .Name = "市场组"}};
        d->syncTeamSelection();
        ASSERT_TRUE(idle());
    }
};

// The test waits for nothing between start() and the checks, so the selection has to be in place
// once start() returns.
TEST_F(Selection, RestoredBeforeTheFirstFrame) {
    saveSignedIn(chosen({home, sub}));
    start();
    EXPECT_EQ(d->teamID, teamA);
    EXPECT_EQ(d->projectID, projectA1);
    EXPECT_EQ(d->parentID, folderSub);
    EXPECT_EQ(d->folderName, "子页");
    EXPECT_EQ(d->folderPath.size(), 2u);
}

// Only start() runs here, without a sync, so the expected values come from the stored state alone
// and not from the service's lists.
TEST_F(Selection, WhatIsRestored) {
    struct Case {
        const char* name;
        bool signedIn;
        tessra::Selection stored;
        std::string team, project, parent, folderName;
    };
    // A folder stored under this name keeps its id as the parent and is shown as "[未整理]", in
    // brackets; with no folder chosen the name is "未整理", without them.
    const tessra::Item unorganised{.ID = folderHome, .Name = "[default-unorganizedDir]", .IsDir = true};
    // A remembered folder counts only with its path and its project: an id without a path is
    // dropped, and so is a folder with a path but no project. The team survives in both cases.
    const std::vector<Case> cases = {
        {"signed out", false, chosen({home}), "", "", "", "未整理"},
        {"folder id without its path", true, {.TeamID = teamA, .ProjectID = projectA1, .ParentID = folderHome},
         teamA, projectA1, "", "未整理"},
        {"no project", true, {.TeamID = teamA, .ParentID = folderHome, .FolderPath = {home}}, teamA, "", "", "未整理"},
        {"the unorganised folder's own name", true, chosen({unorganised}), teamA, projectA1, folderHome, "[未整理]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedIn) {
            saveSignedIn(c.stored);
        } else {
            // The selection is written without an account, so the case shows that a stored choice
            // is not taken up while signed out.
            tessra::State s;
            s.Selection = c.stored;
            ASSERT_TRUE(tessra::Save(s).has_value());
        }
        start();
        EXPECT_EQ(d->teamID, c.team);
        EXPECT_EQ(d->projectID, c.project);
        EXPECT_EQ(d->parentID, c.parent);
        EXPECT_EQ(d->folderName, c.folderName);
        stop();
    }
}

// The stored id is right and only its name is old, so the parent must stay while the name changes
// in the record and in the saved path. One lookup is expected although the path has two folders.
TEST_F(Selection, AValidFolderStaysAndARenamedOneIsRefreshedAndSaved) {
    saveSignedIn(chosen({home, {.ID = folderSub, .Name = "旧名字", .IsDir = true, .ProjectID = projectA1}}));
    startAndSync();
    EXPECT_EQ(d->err, "");
    EXPECT_EQ(d->projects.size(), 2u);
    EXPECT_EQ(d->parentID, folderSub);
    EXPECT_EQ(d->folderName, "子页");
    EXPECT_EQ(saved().Selection.FolderPath.back().Name, "子页");
    ASSERT_EQ(count("/anynode/get"), 1);
}

TEST_F(Selection, VanishedChoicesAreClearedAndSaved) {
    struct Case {
        const char* name;
        tessra::Selection stored;
        std::string team, project;
        // The project expected in the saved state; `project` above is the one expected in the
        // running record.
        const char* leftProject;
    };
    const tessra::Item otherProjects{.ID = folderOther, .Name = "其他", .IsDir = true, .ProjectID = projectA2};
    const char* fileNode = "f11e0000-0000-4000-8000-000000000004";
    // A lost choice takes those below it along: without the team, project and folder go too;
    // without the project, the folder goes and the team stays; a lost folder leaves both.
    const std::vector<Case> cases = {
        {"a team the user left: the first team is chosen", chosen({}, "", "c0ffee00-0000-4000-8000-000000000000"),
         teamA, "", ""},
        {"a project that is gone", chosen({home}, "c0ffee00-0000-4000-8000-000000000001"), teamA, "", ""},
        {"a folder that is gone",
         chosen({{.ID = "c0ffee00-0000-4000-8000-000000000002", .Name = "没了", .IsDir = true}}), teamA, projectA1,
         projectA1},
        {"a folder of another project", chosen({otherProjects}), teamA, projectA1, projectA1},
        {"a file where the folder was", chosen({{.ID = fileNode, .Name = "说明.rp", .IsDir = true, .ProjectID = projectA1}}),
         teamA, projectA1, projectA1},
    };
    // The service answers for both: a file node and a folder of another project are found, and only
    // their kind and project tell them from the remembered folder.
    ASSERT_TRUE(service
                    .seed(nlohmann::json::parse(fmt::format(
                        R"({{"folders": [{{"id": "{}", "projectId": "{}", "parentId": "{}", "name": "说明.rp", "isDir": false}}]}})",
                        fileNode, projectA1, folderHome)))
                    .has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveSignedIn(c.stored);
        startAndSync();
        EXPECT_EQ(d->teamID, c.team);
        EXPECT_EQ(d->projectID, c.project);
        EXPECT_EQ(d->parentID, "");
        EXPECT_EQ(d->folderName, "未整理");
        // The saved state is checked as well, since a choice cleared only in the record would come
        // back at the next start.
        const tessra::Selection s = saved().Selection;
        EXPECT_EQ(s.TeamID, c.team);
        EXPECT_EQ(s.ProjectID, c.leftProject);
        EXPECT_EQ(s.ParentID, "");
        EXPECT_TRUE(s.FolderPath.empty());
        stop();
    }
}

TEST_F(Selection, NoTeamsNoProjectList) {
    saveSignedIn();
    start();
    d->syncTeamSelection();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->teamID, "");
    EXPECT_EQ(count("/project/team-projects"), 0);
}

TEST_F(Selection, ANewerChoiceWinsOverTheValidation) {
    saveSignedIn(chosen({{.ID = folderSub, .Name = "旧名字", .IsDir = true, .ProjectID = projectA1}}));
    // Holds the folder check back long enough for chooseProject to come before its answer.
    service.addFault({.path = "/anynode/get", .delay = 300ms, .times = 1});
    start();
    d->teams = {{.ID = teamA}};
    d->syncTeamSelection();
    // The project is the one already stored, so only the folder differs. If the late answer were
    // applied, folderSub would be chosen again.
    d->chooseProject(projectA1);  // the user picks the unorganised folder meanwhile
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->parentID, "");
    EXPECT_TRUE(saved().Selection.FolderPath.empty());
}

TEST_F(Selection, PickingATeamClearsAtOnceAndSaves) {
    saveSignedIn(chosen({home}));
    startAndSync();
    // Keeps the new team's project list under way, so the checks right after chooseTeam see what
    // the call itself cleared, not the effect of the answer.
    service.addFault({.path = "/project/team-projects", .delay = 200ms, .times = 1});
    d->chooseTeam(teamB);
    EXPECT_TRUE(d->projects.empty());
    EXPECT_EQ(d->projectID, "");
    EXPECT_EQ(d->folderName, "未整理");
    EXPECT_EQ(saved().Selection.TeamID, teamB);
    EXPECT_EQ(saved().Selection.ProjectID, "");
    ASSERT_TRUE(idle());
    EXPECT_TRUE(d->projects.empty()) << "the other team has no projects";
}

// A list that fails to load leaves what was shown: the project list stays with the error beside it,
// and the folder browser stays on the level it showed.
TEST_F(Selection, AFailedListKeepsWhatWasShown) {
    saveSignedIn(chosen({}));
    startAndSync();
    ASSERT_EQ(d->projects.size(), 2u);
    service.addFault({.path = "/project/team-projects", .status = 500, .times = 1});
    d->loadProjects(true);
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->projects.size(), 2u);
    EXPECT_EQ(d->projectID, projectA1);
    EXPECT_FALSE(d->err.empty());

    // Emptied so that the last check can only be met by the folder list's own error.
    d->err.clear();
    d->loadFolders({home});
    ASSERT_TRUE(idle());
    ASSERT_EQ(d->page, "folders");
    const auto shown = d->folders;
    service.addFault({.path = "/anynode/list", .status = 500, .times = 1});
    // Asks for the top level; had the view moved despite the failure, folderParent would no longer
    // be folderHome.
    d->loadFolders({});
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->page, "folders");
    EXPECT_EQ(d->folderParent, folderHome) << "still the level it showed";
    ASSERT_EQ(d->folders.size(), shown.size());
    EXPECT_EQ(d->folders[0].ID, shown[0].ID);
    EXPECT_FALSE(d->err.empty());
}

TEST_F(Selection, FolderBrowserListsAndConfirms) {
    saveSignedIn(chosen({}));
    startAndSync();
    d->loadFolders({});
    ASSERT_TRUE(idle());
    ASSERT_EQ(d->page, "folders");
    const auto requests = service.requests();
    auto listed = std::ranges::find(requests, "/anynode/list", &devservice::Recorded::path);
    ASSERT_NE(listed, requests.end());
    const auto body = nlohmann::json::parse(listed->body);
    // The key has to be present with a null value; testing for it first also keeps the const
    // lookup from reaching a missing key.
    EXPECT_TRUE(body.contains("id") && body["id"].is_null()) << listed->body;
    EXPECT_EQ(body["type"], "dir");
    EXPECT_EQ(body["lv"], "mini");
    ASSERT_FALSE(d->folders.empty());

    d->loadFolders({home});
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->folderParent, folderHome);
    ASSERT_EQ(d->folders.size(), 1u);
    EXPECT_EQ(d->folders[0].Name, "子页");
    // Steps into the subfolder without loading its list. Path and parent are changed together; the
    // draft already holds `home`, so the confirmed path has two folders.
    d->folderDraftPath.push_back(d->folders[0]);
    d->folderParent = d->folders[0].ID;
    d->confirmFolder();
    EXPECT_EQ(d->page, "");
    EXPECT_EQ(d->parentID, folderSub);
    EXPECT_EQ(d->folderName, "子页");
    EXPECT_EQ(saved().Selection.FolderPath.size(), 2u);
}

TEST_F(Selection, SigningOutLeavesAnEmptySelection) {
    saveSignedIn(chosen({home}));
    startAndSync();
    // Gives signOut a result to clear, so the check for an empty list means something.
    d->results = {tessra::Result{}};
    d->signOut();
    EXPECT_EQ(d->teamID, "");
    EXPECT_TRUE(d->teams.empty());
    EXPECT_TRUE(d->results.empty());
    EXPECT_EQ(d->state.Auth.Token, "");
    const tessra::State s = saved();
    EXPECT_EQ(s.Selection, tessra::Selection{});
    EXPECT_EQ(s.Auth.Token, "");
}

}  // namespace
