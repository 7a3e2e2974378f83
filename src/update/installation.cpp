/*
 * Locates the installation around an executable, and reads and writes the manifest of a staged
 * update. A missing, malformed or unsuitable manifest reads as no staged update, so callers only
 * test for a value. The names are checked again on reading because the swap joins them to the
 * root.
 */
#include "update/install.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "update/files.h"
#include "update/staged.h"

namespace update {

namespace fs = std::filesystem;

std::optional<Installation> findInstallation(const fs::path& executable) {
    std::error_code ec;
    const fs::path exe = fs::weakly_canonical(executable, ec);
    // Links are resolved first, so a link kept elsewhere still leads to the real folder:
    // "/opt/t/bin/app" gives the root "/opt/t".
    if (ec || exe.empty() || exe.parent_path().filename() != "bin") return std::nullopt;
    const fs::path root = exe.parent_path().parent_path();
    if (!fs::is_regular_file(root / "share" / "tessradrop" / "release", ec)) return std::nullopt;
    return Installation{root, fs::path("bin") / exe.filename()};
}

std::optional<std::string> stagedVersion(const Installation& installation) {
    auto m = detail::readManifest(installation);
    return m ? std::optional(m->version) : std::nullopt;
}

namespace detail {

bool plainEntry(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find(':') != std::string_view::npos)
        return false;
    bool first = true;
    // The bound is `<=` so that a trailing slash is noticed: "bin/" yields "bin", then an empty
    // part at 4, and is refused like "a//b".
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || (first && part == updateFolder)) return false;
        first = false;
        start = end + 1;
    }
    return true;
}

std::optional<Manifest> readManifest(const Installation& installation) {
    const fs::path file = updateFolderOf(installation) / "staged" / "manifest.json";
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return std::nullopt;
    try {
        const auto j = nlohmann::json::parse(std::string{std::istreambuf_iterator<char>(in), {}});
        Manifest m{j.at("version").get<std::string>(), j.at("files").get<std::vector<std::string>>()};
        for (const std::string& f : m.files)
            if (!plainEntry(f)) return std::nullopt;
        // The swap follows the list's order, so a manifest that does not end with this program is
        // rejected; back() needs the test for an empty list before it.
        if (m.files.empty() || m.files.back() != installation.program.generic_string()) return std::nullopt;
        return m;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

base::Result<void> writeManifest(const fs::path& staging, const Manifest& manifest) {
    const std::string text = nlohmann::json{{"version", manifest.version}, {"files", manifest.files}}.dump();
    return writeDurable(staging / "manifest.json", text, false);
}

}  // namespace detail

}  // namespace update
