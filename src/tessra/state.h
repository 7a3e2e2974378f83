// The state file: settings, signed-in account and remembered destination, kept in "state.json".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "tessra/item.h"

namespace tessra {

// Developer mode's fixed API and web-site bases.
inline constexpr const char* DevAPIBase = "http://localhost:3000";
inline constexpr const char* DevWebBase = "http://localhost:8899";

struct Settings {
    bool DeveloperMode = false;       // "developerMode"
    std::string Theme = "system";     // "theme": "system", "light" or "dark"

    // (API base, web-site base, file-service base) of the settings' mode, without trailing slashes.
    std::tuple<std::string, std::string, std::string> Servers() const;

    bool operator==(const Settings&) const = default;
};

struct User {
    std::string Avatar{};  // "avatar": a JSON object held as text
    std::string ID{};      // "id"
    std::string Name{};    // "name"
    std::string Email{};   // "email"

    bool operator==(const User&) const = default;
};

struct Auth {
    std::string Token{};        // "token": bearer token; empty means signed out
    ::tessra::User User{};      // "userInfo"
    std::string Server{};       // "server": the API base that issued the token
    // The stored token when it is protected but could not be opened in this run (another key, the key
    // missing): while Token is empty it is written back exactly as it was read, so that the sign-in
    // returns once its key does.
    std::string Sealed{};

    bool operator==(const Auth&) const = default;
};

struct Selection {
    std::string TeamID{};               // "teamId", omitted when empty
    std::string ProjectID{};            // "projectId", omitted when empty
    std::string ParentID{};             // "parentId", omitted when empty; empty: the project's default folder
    std::vector<Item> FolderPath{};     // "folderPath", omitted when empty: the folders from the top down

    bool operator==(const Selection&) const = default;
};

struct State {
    ::tessra::Settings Settings{};    // "settings"
    ::tessra::Auth Auth{};            // "auth"
    ::tessra::Selection Selection{};  // "selection", always written

    bool operator==(const State&) const = default;
};

// The path of "state.json": in the folder named by TESSRA_DROP_CONFIG_DIR when that is set and not
// empty, else in "TessraDrop" below the user's configuration folder.
base::Result<std::filesystem::path> ConfigPath();

// Where the key that protects the token lives: beside "state.json", in the same owner-only folder.
std::filesystem::path tokenKeyPath(const std::filesystem::path& statePath);

// The state file's text for `state` (two-space indent, no trailing newline) with the token as given:
// callers protect it first.
std::string encodeState(const State& state);

// Reads the state file without asking the desktop's secret store (it answers at once). A missing file
// gives the defaults and no error; any other failure gives the error beside the state as far as it was
// read. An account issued by another API base than the one of the loaded mode is dropped together with
// the selection. A stored token in clear (an earlier release) is taken as it stands; a protected one is
// left in Sealed for OpenToken, the token empty.
std::pair<State, std::optional<base::Error>> Read();

// Opens `auth`'s sealed token: on success it becomes the token and Sealed is emptied. A token that does
// not open (its key missing or elsewhere) stays sealed: signed out, and the value is kept for a run
// that has its key. May wait for the secret store, at most a few seconds and not past `ctx`'s end;
// with `ctx` already ended only the key file is tried, which answers at once.
void OpenToken(Auth& auth, const base::Context& ctx = base::Context());

// Read and OpenToken in one step.
std::pair<State, std::optional<base::Error>> Load();

// Writes the state file atomically: a reader sees the old complete file or the new one, and a failed
// save leaves the old file and no temporary file. The token is written protected; without one, the
// sealed value is written unchanged. Protecting may wait for the secret store as OpenToken does.
base::Result<void> Save(const State& state, const base::Context& ctx = base::Context());

}  // namespace tessra
