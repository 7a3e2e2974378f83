#include "update/install.h"

#include <fstream>

#include "update/files.h"
#include "update/staged.h"
#include "update/version.h"

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr const char* newSuffix = ".tessradrop-new";
constexpr const char* doneName = "done";

// The file in one read (a stream iterator reads in small pieces, slow for a large program).
std::optional<std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.is_open() ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Takes the staged folder out of the way in one rename, so that a start never finds half of it,
// then removes it.
base::Result<void> retireStaged(const Installation& installation, const std::function<void()>& afterRename) {
    const fs::path folder = detail::updateFolderOf(installation);
    removeQuietly(folder / doneName);
    std::error_code ec;
    fs::rename(folder / "staged", folder / doneName, ec);
    if (ec) return base::fail(base::Error("无法完成更新：无法移除已安装的更新"));
    detail::syncFolder(folder);
    if (afterRename) afterRename();
    removeQuietly(folder / doneName);
    return {};
}

}  // namespace

bool swapDue(const Installation& installation, std::string_view running) {
    // What earlier runs left: unfinished staging, a retired update not yet removed, the swap helper's
    // copy (in use while that helper still runs: it is then left for a later start).
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(detail::updateFolderOf(installation), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("staging-") || name.starts_with(doneName) || name == detail::swapHelperCopy)
            removeQuietly(entry.path());
    }
    const auto m = detail::readManifest(installation);
    if (m && isNewer(m->version, running)) return true;
    // Nothing complete, or not newer than what runs: the program is swapped last, so a program of the
    // staged version means every other file was swapped before it.
    if (fs::exists(detail::updateFolderOf(installation) / "staged", ec)) (void)retireStaged(installation, {});
    return false;
}

base::Result<void> swapStaged(const Installation& installation, const std::function<void()>& afterStep) {
    const auto m = detail::readManifest(installation);
    if (!m) return base::fail(base::Error("无法安装更新：没有完整的已准备更新"));
    const fs::path staged = detail::updateFolderOf(installation) / "staged";
    const auto step = [&] {
        if (afterStep) afterStep();
    };
    for (const std::string& name : m->files) {
        const fs::path target = installation.root / fs::path(name);
        fs::path fresh = target;
        fresh += newSuffix;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        const auto bytes = readWhole(staged / "files" / fs::path(name));
        if (!bytes) return base::fail(base::Error("无法安装更新：无法读取 " + name));
        TRY(detail::writeDurable(fresh, *bytes, name.starts_with("bin/")));
        step();
        TRY(detail::replaceFile(fresh, target));
        detail::syncFolder(target.parent_path());
        step();
    }
    // The swap is complete once the staged folder is gone.
    return retireStaged(installation, step);
}

base::Result<bool> applyStaged(const Installation& installation, std::string_view running,
                               const std::function<void()>& afterStep) {
    if (!swapDue(installation, running)) return false;
    TRY(swapStaged(installation, afterStep));
    return true;
}

}  // namespace update
