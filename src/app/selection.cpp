// Destination selection: the remembered team, project and folder, reconciled with what the service
// lists, the user's choices, and forgetting the account.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/desktop.h"

namespace app {

namespace {

bool listed(const std::vector<tessra::Item>& items, const std::string& id) {
    return std::ranges::find(items, id, &tessra::Item::ID) != items.end();
}

}  // namespace

std::string folderDisplayName(const tessra::Item& folder) {
    return folder.Name == "[default-unorganizedDir]" ? "[未整理]" : folder.Name;
}

// Restores level by level and stops at the first one missing: a saved team without a project sets
// only `teamID`. Nothing is checked against the service here; `syncTeamSelection` does that once
// the teams are listed.
void desktop::restoreSelection() {
    if (state.Auth.Token.empty()) return;
    const tessra::Selection& s = state.Selection;
    if (s.TeamID.empty()) return;
    teamID = s.TeamID;
    if (s.ProjectID.empty()) return;
    projectID = s.ProjectID;
    if (s.ParentID.empty() || s.FolderPath.empty()) return;  // a folder id without its path is not restored
    parentID = s.ParentID;
    folderPath = s.FolderPath;
    folderName = folderDisplayName(folderPath.back());
}

void desktop::syncTeamSelection() {
    if (!teamID.empty() && listed(teams, teamID)) {
        loadProjects(true);
        return;
    }
    if (!teamID.empty()) {  // that team is gone
        teamID.clear();
        projectID.clear();
        clearFolderSelection();
        // Saved here because `autoSelectTeam` returns without saving when the account has no
        // teams, and the lost team would then stay in the state file.
        saveSelection();
    }
    autoSelectTeam();
}

void desktop::autoSelectTeam() {
    if (!teamID.empty() || teams.empty()) return;
    teamID = teams.front().ID;
    saveSelection();
    loadProjects(false);
}

// With `restore`, the current project and folder are kept and checked against the service; without
// it, they are cleared at once, before the new list arrives.
void desktop::loadProjects(bool restore) {
    tessra::Client c = client();
    if (!restore) {
        projects.clear();
        projectID.clear();
        clearFolderSelection();
    }
    if (teamID.empty()) return;
    const std::string team = teamID;
    // These copies say what the job checks; the step applied later compares them with the current
    // choice.
    const std::string rememberedProject = restore ? projectID : std::string();
    const std::string rememberedFolder = restore ? parentID : std::string();
    run([this, c = std::move(c), team, rememberedProject, rememberedFolder](const base::Context& jobCtx)
            -> base::Result<apply> {
        TRY_ASSIGN(auto list, c.List(jobCtx, "/project/team-projects", {{"teamId", team}}));
        const bool found = !rememberedProject.empty() && listed(list, rememberedProject);
        bool checked = false, valid = false;
        tessra::Item folder;
        if (found && !rememberedFolder.empty()) {
            const nlohmann::ordered_json body{{"lv", "base"}, {"projectId", rememberedProject}, {"id", rememberedFolder}};
            const bool answered = c.request(jobCtx, "POST", "/anynode/get", body, folder).has_value();
            checked = true;
            // The folder stays chosen only if the service answered, the node is a directory and it
            // still lies in the remembered project.
            valid = answered && folder.IsDir && folder.ProjectID == rememberedProject;
        }
        return apply([this, projectList = std::move(list), checked, valid, folder, rememberedProject,
                      rememberedFolder]() mutable {
            projects = std::move(projectList);
            // Tests the current project rather than the remembered one, so a choice made while the
            // job ran is checked against the new list as well.
            if (!projectID.empty() && !listed(projects, projectID)) {
                projectID.clear();
                clearFolderSelection();
                saveSelection();
                return;
            }
            // No folder was looked up: none was remembered, or its project is not in the list.
            if (!checked) return;
            if (projectID != rememberedProject || parentID != rememberedFolder) return;  // the user chose meanwhile
            if (!valid) {
                clearFolderSelection();
                saveSelection();
                return;
            }
            // Picks up a rename made on the service: a path ending in "A" whose folder is now "B"
            // gets the new name and is saved. An unchanged name causes no save, and the names of
            // the folders above are not refreshed.
            if (!folder.Name.empty() && !folderPath.empty() && folderPath.back().ID == folder.ID &&
                folderPath.back().Name != folder.Name) {
                folderPath.back().Name = folder.Name;
                folderName = folderDisplayName(folderPath.back());
                saveSelection();
            }
        });
    });
}

// `path` leads from the top of the project to the folder to list, so its last element is the
// parent. The browser page opens only once the list has arrived; on an error the page and the
// drafts stay as they were.
void desktop::loadFolders(std::vector<tessra::Item> path) {
    tessra::Client c = client();
    const std::string project = projectID;
    const std::string parent = path.empty() ? std::string() : path.back().ID;
    run([this, c = std::move(c), project, parent, path = std::move(path)](const base::Context& jobCtx)
            -> base::Result<apply> {
        // An empty path asks for the top level with a JSON null, not an empty text.
        const nlohmann::json id = parent.empty() ? nlohmann::json(nullptr) : nlohmann::json(parent);
        TRY_ASSIGN(auto list, c.List(jobCtx, "/anynode/list", {{"projectId", project}, {"id", id}, {"type", "dir"}, {"lv", "mini"}}));
        return apply([this, list = std::move(list), parent, path]() mutable {
            folders = std::move(list);
            // Browsing fills only these drafts; the chosen folder does not change until
            // `confirmFolder` copies them.
            folderParent = parent;
            folderDraftPath = std::move(path);
            page = "folders";
        });
    });
}

void desktop::clearFolderSelection() {
    parentID.clear();
    folderName = "未整理";
    folderPath.clear();
}

void desktop::saveSelection() {
    state.Selection = {.TeamID = teamID, .ProjectID = projectID, .ParentID = parentID, .FolderPath = folderPath};
    persist();
}

void desktop::resetAccount() {
    avatar.reset();
    // Without this, `loadAvatar` would take the next account's picture as already loaded if its
    // avatar text were the same.
    avatarKey.clear();
    // Emptying the sealed value also makes `openStoredToken` discard a token that is still being
    // opened, so the old account does not come back.
    state.Auth = {};
    cancelLogin();
    teams.clear();
    projects.clear();
    teamID.clear();
    projectID.clear();
    parentID.clear();
    folderName = "未整理";
    folderPath.clear();
    state.Selection = {};
    results.clear();
    uploadError.clear();
    notice.clear();
    copiedURL.clear();
    // Comes last so that the state saved has both the account and the selection emptied.
    persist();
}

void desktop::chooseTeam(const std::string& id) {
    teamID = id;
    // Clears the old team's project and folder before the save below, which therefore stores the
    // new team alone.
    loadProjects(false);
    saveSelection();
}

void desktop::chooseProject(const std::string& id) {
    projectID = id;
    // A folder belongs to one project, so the old one must be gone before the selection is saved.
    clearFolderSelection();
    saveSelection();
}

// Takes over the drafts of the last `loadFolders`. Confirming at the top level leaves `parentID`
// and the path empty and shows the default folder name.
void desktop::confirmFolder() {
    parentID = folderParent;
    folderPath = folderDraftPath;
    folderName = folderPath.empty() ? "未整理" : folderDisplayName(folderPath.back());
    saveSelection();
    page.clear();
}

}  // namespace app
