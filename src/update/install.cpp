/*
 * Turns the bytes of a package into a staged update on disk. `unpack` reads the whole ZIP into
 * memory and judges it before `stage` creates anything; `stage` then fills a randomly named folder
 * and renames it to "staged" once it is complete. Until that rename succeeds, a guard removes the
 * partial folder on every return. `writable` is a separate test of whether the program's folder
 * accepts new entries.
 */
#include "update/install.h"

#include <zip.h>

#include <memory>
#include <vector>

#include "base/crypto.h"
#include "update/files.h"
#include "update/staged.h"

namespace update {

namespace fs = std::filesystem;

namespace {

struct packageFile {
    std::string name;
    std::string bytes;
};

base::Result<std::vector<packageFile>> unpack(std::string_view package, const std::string& program) {
    const base::Error broken("更新包无效：不是可用的 ZIP 文件");
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller, so `package` must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
    if (!source) return base::fail(broken);
    // An opened archive owns `source`; when opening fails it is still ours and must be freed
    // below.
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
        // The names become paths under the staging folder, so one refused entry fails the whole
        // package instead of being skipped.
        if (!detail::plainEntry(name)) return base::fail(base::Error("更新包无效：文件路径不安全：" + std::string(name)));
        total += st.size;
        // The limit is 2 GiB over all entries. It is tested on the stated size before the buffer
        // is allocated, so an entry stating 3 GiB costs no memory.
        if (total > 4 * (512ull << 20)) return base::fail(base::Error("更新包无效：解压后过大"));
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive.get(), i, 0), zip_fclose);
        if (!file) return base::fail(broken);
        std::string bytes(st.size, '\0');
        // A short read fails like an error, so no entry is kept half filled.
        if (zip_fread(file.get(), bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) return base::fail(broken);
        hasProgram = hasProgram || name == program;
        files.push_back({std::string(name), std::move(bytes)});
    }
    if (!hasProgram) return base::fail(base::Error("更新包无效：缺少程序文件 " + program));
    return files;
}

// The `error_code` form does not throw on a failed removal, which matters because the guard in
// `stage` calls this from its destructor.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

}  // namespace

bool writable(const Installation& installation) {
    const fs::path probe =
        (installation.root / installation.program).parent_path() / (".tessradrop-probe-" + base::crypto::randomHex(6));
    std::error_code ec;
    // Creating a folder tests the real permissions. A name already taken returns false without an
    // error and also counts as not writable.
    if (!fs::create_directory(probe, ec) || ec) return false;
    fs::remove(probe, ec);
    return true;
}

base::Result<void> stage(const Installation& installation, std::string_view version, std::string_view package) {
    // ZIP names use forward slashes, so the program's path takes that form for the comparisons.
    const std::string program = installation.program.generic_string();
    TRY_ASSIGN(std::vector<packageFile> files, unpack(package, program));
    const fs::path folder = detail::updateFolderOf(installation);
    // Beside "staged", so the final rename stays within one folder.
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
    detail::Manifest m{std::string(version), {}};
    for (const packageFile& f : files) {
        const fs::path target = staging / "files" / fs::path(f.name);
        fs::create_directories(target.parent_path(), ec);
        if (ec) return base::fail(base::Error("无法准备更新：无法创建文件夹"));
        // Only names that start with "bin/" become executable: "bin/a" does, "lib/bin/a" does not.
        TRY(detail::writeDurable(target, f.bytes, f.name.starts_with("bin/")));
        if (f.name != program) m.files.push_back(f.name);
    }
    // The program is listed last wherever it stood in the archive: a, program, b becomes a, b,
    // program.
    m.files.push_back(program);
    TRY(detail::writeManifest(staging, m));
    // The complete staging folder becomes the staged update in one rename, after any earlier one left.
    const fs::path staged = folder / "staged";
    // A folder cannot be renamed over one that has content, so an earlier update is moved aside
    // first.
    if (fs::exists(staged, ec)) {
        const fs::path old = folder / ("done-" + base::crypto::randomHex(8));
        fs::rename(staged, old, ec);
        if (ec) return base::fail(base::Error("无法准备更新：无法替换已准备的更新"));
        removeQuietly(old);
    }
    fs::rename(staging, staged, ec);
    if (ec) return base::fail(base::Error("无法准备更新：无法完成准备"));
    // The staging folder has moved, so the guard is disarmed.
    unfinished.path.clear();
    detail::syncFolder(folder);
    return {};
}

}  // namespace update
