#include "update/update_state.h"

#include <nlohmann/json.hpp>

#include "tessra/state_files.h"

namespace update {

ServiceState readState(const std::filesystem::path& file) {
    ServiceState s;
    auto text = tessra::detail::readFileIfExists(file);
    if (!text || !*text) return s;
    const auto j = nlohmann::json::parse(**text, nullptr, false);
    if (!j.is_object()) return s;
    auto take = [&j]<class T>(const char* key, T& field) {
        if (auto it = j.find(key); it != j.end()) {
            if constexpr (std::is_same_v<T, bool>) {
                if (it->is_boolean()) field = it->get<bool>();
            } else if constexpr (std::is_same_v<T, std::string>) {
                if (it->is_string()) field = it->get<std::string>();
            } else {
                if (it->is_number_integer()) field = it->get<T>();
            }
        }
    };
    take("automaticChecks", s.automaticChecks);
    take("automaticDownloads", s.automaticDownloads);
    take("lastCheck", s.lastCheck);
    take("availableVersion", s.availableVersion);
    take("skippedVersion", s.skippedVersion);
    return s;
}

base::Result<void> writeState(const std::filesystem::path& file, const ServiceState& s) {
    TRY(tessra::detail::makePrivateFolders(file.parent_path()));
    nlohmann::ordered_json j;
    j["automaticChecks"] = s.automaticChecks;
    j["automaticDownloads"] = s.automaticDownloads;
    j["lastCheck"] = s.lastCheck;
    j["availableVersion"] = s.availableVersion;
    j["skippedVersion"] = s.skippedVersion;
    return tessra::detail::replaceFile(file, j.dump(2));
}

}  // namespace update
