#include "update/install.h"

#include <zip.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "update/files.h"
#include "update/version.h"

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr const char* updateFolder = ".tessradrop-update";
constexpr const char* newSuffix = ".tessradrop-new";

fs::path folderOf(const Installation& i) { return i.root / updateFolder; }

std::optional<std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (!in.is_open() || in.bad()) return std::nullopt;
    return bytes;
}

// A ZIP entry name that is a plain relative path inside the installation: no root, no "." or "..",
// no back-slashes or drive letters, not inside the update's own folder.
bool plainEntry(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find(':') != std::string_view::npos)
        return false;
    bool first = true;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || (first && part == updateFolder)) return false;
        first = false;
        start = end + 1;
    }
    return true;
}

struct packageFile {
    std::string name;
    std::string bytes;
};

base::Result<std::vector<packageFile>> unpack(std::string_view package, const std::string& program) {
    const base::Error broken("更新包无效：不是可用的 ZIP 文件");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
    if (!source) return base::fail(broken);
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open_from_source(source, ZIP_RDONLY, &error), zip_discard);
    if (!archive) {
        zip_source_free(source);
        return base::fail(broken);
    }
    std::vector<packageFile> files;
    bool hasProgram = false;
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
            return base::fail(broken);
        std::string_view name = st.name;
        if (name.ends_with('/')) continue;  // folders come with their files
        if (!plainEntry(name)) return base::fail(base::Error("更新包无效：文件路径不安全：" + std::string(name)));
        total += st.size;
        if (total > 4 * (512ull << 20)) return base::fail(base::Error("更新包无效：解压后过大"));
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive.get(), i, 0), zip_fclose);
        if (!file) return base::fail(broken);
        std::string bytes(st.size, '\0');
        if (zip_fread(file.get(), bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) return base::fail(broken);
        hasProgram = hasProgram || name == program;
        files.push_back({std::string(name), std::move(bytes)});
    }
    if (!hasProgram) return base::fail(base::Error("更新包无效：缺少程序文件 " + program));
    return files;
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Removes the unfinished staging folders and the files moved aside by earlier swaps.
void removeLeftovers(const Installation& installation) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folderOf(installation), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("staging-") || name.starts_with("done-")) removeQuietly(entry.path());
    }
    for (const auto& entry : fs::recursive_directory_iterator(installation.root, fs::directory_options::skip_permission_denied, ec)) {
        if (entry.path().filename().string().find(".tessradrop-old") != std::string::npos) fs::remove(entry.path(), ec);
    }
}

struct manifest {
    std::string version;
    std::vector<std::string> files;  // the program last
};

std::optional<manifest> readManifest(const Installation& installation) {
    const fs::path file = folderOf(installation) / "staged" / "manifest.json";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    try {
        const auto j = nlohmann::json::parse(readWhole(file).value_or(""));
        manifest m{j.at("version").get<std::string>(), j.at("files").get<std::vector<std::string>>()};
        for (const std::string& f : m.files)
            if (!plainEntry(f)) return std::nullopt;
        if (m.files.empty() || m.files.back() != installation.program.generic_string()) return std::nullopt;
        return m;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<Installation> findInstallation(const fs::path& executable) {
    std::error_code ec;
    const fs::path exe = fs::weakly_canonical(executable, ec);
    if (ec || exe.empty() || exe.parent_path().filename() != "bin") return std::nullopt;
    const fs::path root = exe.parent_path().parent_path();
    if (!fs::is_regular_file(root / "share" / "tessradrop" / "release", ec)) return std::nullopt;
    return Installation{root, fs::path("bin") / exe.filename()};
}

bool writable(const Installation& installation) {
    const fs::path probe =
        (installation.root / installation.program).parent_path() / (".tessradrop-probe-" + base::crypto::randomHex(6));
    std::error_code ec;
    if (!fs::create_directory(probe, ec) || ec) return false;
    fs::remove(probe, ec);
    return true;
}

base::Result<void> stage(const Installation& installation, std::string_view version, std::string_view package) {
    const std::string program = installation.program.generic_string();
    TRY_ASSIGN(std::vector<packageFile> files, unpack(package, program));
    const fs::path folder = folderOf(installation);
    const fs::path staging = folder / ("staging-" + base::crypto::randomHex(8));
    struct cleanup {
        fs::path path;
        ~cleanup() {
            if (!path.empty()) removeQuietly(path);
        }
    } unfinished{staging};
    std::error_code ec;
    fs::create_directories(staging / "files", ec);
    if (ec) return base::fail(base::Error("无法准备更新：无法创建文件夹"));
    manifest m{std::string(version), {}};
    for (const packageFile& f : files) {
        const fs::path target = staging / "files" / fs::path(f.name);
        fs::create_directories(target.parent_path(), ec);
        if (ec) return base::fail(base::Error("无法准备更新：无法创建文件夹"));
        TRY(detail::writeDurable(target, f.bytes, f.name.starts_with("bin/")));
        if (f.name != program) m.files.push_back(f.name);
    }
    m.files.push_back(program);
    const std::string text = nlohmann::json{{"version", m.version}, {"files", m.files}}.dump();
    TRY(detail::writeDurable(staging / "manifest.json", text, false));
    // The complete staging folder becomes the staged update in one rename, after any earlier one left.
    const fs::path staged = folder / "staged";
    if (fs::exists(staged, ec)) {
        const fs::path old = folder / ("done-" + base::crypto::randomHex(8));
        fs::rename(staged, old, ec);
        if (ec) return base::fail(base::Error("无法准备更新：无法替换已准备的更新"));
        removeQuietly(old);
    }
    fs::rename(staging, staged, ec);
    if (ec) return base::fail(base::Error("无法准备更新：无法完成准备"));
    unfinished.path.clear();
    detail::syncFolder(folder);
    return {};
}

std::optional<std::string> stagedVersion(const Installation& installation) {
    auto m = readManifest(installation);
    return m ? std::optional(m->version) : std::nullopt;
}

base::Result<bool> applyStaged(const Installation& installation, std::string_view running,
                               const std::function<void()>& afterStep) {
    removeLeftovers(installation);
    const fs::path staged = folderOf(installation) / "staged";
    std::error_code ec;
    const auto m = readManifest(installation);
    if (!m || isNewer(running, m->version)) {
        // Nothing complete, or older than what runs (an earlier swap ended after its last file).
        if (fs::exists(staged, ec)) {
            const fs::path old = folderOf(installation) / ("done-" + base::crypto::randomHex(8));
            fs::rename(staged, old, ec);
            removeQuietly(old);
        }
        return false;
    }
    const auto step = [&] {
        if (afterStep) afterStep();
    };
    for (const std::string& name : m->files) {
        const fs::path target = installation.root / fs::path(name);
        fs::path fresh = target;
        fresh += newSuffix;
        fs::create_directories(target.parent_path(), ec);
        const auto bytes = readWhole(staged / "files" / fs::path(name));
        if (!bytes) return base::fail(base::Error("无法安装更新：无法读取 " + name));
        TRY(detail::writeDurable(fresh, *bytes, name.starts_with("bin/")));
        step();
        TRY(detail::replaceFile(fresh, target));
        detail::syncFolder(target.parent_path());
        step();
    }
    // The swap is complete once the staged folder is gone: renamed away in one step, then removed.
    const fs::path done = folderOf(installation) / ("done-" + base::crypto::randomHex(8));
    fs::rename(staged, done, ec);
    if (ec) return base::fail(base::Error("无法完成更新：无法移除已安装的更新"));
    detail::syncFolder(folderOf(installation));
    step();
    removeQuietly(done);
    return true;
}

base::Result<void> startInstalled(const Installation& installation, char** argv) {
    return detail::startProgram(installation.root / installation.program, argv);
}

}  // namespace update
