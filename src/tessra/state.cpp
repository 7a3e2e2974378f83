#include "tessra/state.h"

#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/secret.h"
#include "tessra/json_decode.h"
#include "tessra/state_files.h"

namespace tessra {

namespace fs = std::filesystem;

std::tuple<std::string, std::string, std::string> Settings::Servers() const {
    if (DeveloperMode) return {DevAPIBase, DevWebBase, TESSRA_DEV_FS_BASE};
    return {TESSRA_API_BASE, TESSRA_WEB_BASE, TESSRA_FS_BASE};
}

base::Result<fs::path> ConfigPath() {
    if (const char* dir = std::getenv("TESSRA_DROP_CONFIG_DIR"); dir && *dir) return fs::path(dir) / "state.json";
    TRY_ASSIGN(const fs::path base, detail::userConfigDir());
    return base / "TessraDrop" / "state.json";
}

fs::path tokenKeyPath(const fs::path& statePath) { return statePath.parent_path() / "token.key"; }

std::string encodeState(const State& state) {
    nlohmann::ordered_json settings;
    settings["developerMode"] = state.Settings.DeveloperMode;
    settings["theme"] = state.Settings.Theme;
    nlohmann::ordered_json auth;
    auth["token"] = state.Auth.Token;
    auth["userInfo"] = userJSON(state.Auth.User);
    auth["server"] = state.Auth.Server;
    nlohmann::ordered_json selection = nlohmann::ordered_json::object();
    const Selection& s = state.Selection;
    if (!s.TeamID.empty()) selection["teamId"] = s.TeamID;
    if (!s.ProjectID.empty()) selection["projectId"] = s.ProjectID;
    if (!s.ParentID.empty()) selection["parentId"] = s.ParentID;
    if (!s.FolderPath.empty()) {
        auto& path = selection["folderPath"] = nlohmann::ordered_json::array();
        for (const Item& item : s.FolderPath) path.push_back(itemJSON(item));
    }
    nlohmann::ordered_json j;
    j["settings"] = std::move(settings);
    j["auth"] = std::move(auth);
    j["selection"] = std::move(selection);
    // Invalid UTF-8 in a text is written as U+FFFD rather than failing the save.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::pair<State, std::optional<base::Error>> Read() {
    State state;
    auto path = ConfigPath();
    if (!path) return {state, path.error()};

    // Temporary files of a save that was killed midway are of no use to anyone.
    detail::removeTemporaries(path->parent_path());
    auto text = detail::readFileIfExists(*path);
    if (!text) return {state, text.error()};
    if (!*text) return {state, std::nullopt};

    nlohmann::json j;
    try {
        j = nlohmann::json::parse(**text);
    } catch (const nlohmann::json::exception& e) {
        // The parser's own message may quote the file's bytes (the token among them): give the place only.
        auto* pe = dynamic_cast<const nlohmann::json::parse_error*>(&e);
        return {state, base::Error("设置文件不是有效的JSON" +
                                   (pe ? "（第" + std::to_string(pe->byte) + "字节）" : std::string()))};
    }
    auto decoded = decodeJSON(j, state);

    // A token in clear (written by an earlier release) is used as it stands and protected at the next
    // save. One of the protected form is no bearer token until it opens. This holds for a file that
    // could be read only in part too, since the caller carries on with it and saves it.
    if (base::secret::looksProtected(state.Auth.Token)) state.Auth.Sealed = std::exchange(state.Auth.Token, std::string());
    if (!decoded) return {state, decoded.error()};

    auto [api, web, files] = state.Settings.Servers();
    if (state.Auth.Server != api) {
        state.Auth = Auth{};
        state.Selection = Selection{};
    }
    return {state, std::nullopt};
}

void OpenToken(Auth& auth, const base::Context& ctx) {
    if (auth.Sealed.empty()) return;
    auto path = ConfigPath();
    if (!path) return;
    if (auto plain = base::secret::unprotect(auth.Sealed, tokenKeyPath(*path), ctx)) {
        auth.Token = std::move(*plain);
        auth.Sealed.clear();
    }
}

std::pair<State, std::optional<base::Error>> Load() {
    auto loaded = Read();
    OpenToken(loaded.first.Auth);
    return loaded;
}

base::Result<void> Save(const State& state, const base::Context& ctx) {
    TRY_ASSIGN(const fs::path path, ConfigPath());
    TRY(detail::makePrivateFolders(path.parent_path()));

    State stored = state;
    if (state.Auth.Token.empty()) {
        stored.Auth.Token = state.Auth.Sealed;
    } else {
        auto token = base::secret::protect(state.Auth.Token, tokenKeyPath(path), ctx);
        if (!token) return base::fail(base::Error::wrap("无法保护登录凭据：", token.error()));
        stored.Auth.Token = std::move(*token);
    }
    std::string bytes = encodeState(stored);

    return detail::replaceFile(path, bytes);
}

}  // namespace tessra
