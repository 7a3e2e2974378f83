// Backup name matching. A backup is a ZIP archive whose entry names hold the package identifiers of
// the document's pages; only the archive's central directory is read, never an entry's data, and no
// more than `maxArchiveEntries` entries of it.
#include "axure/backup.h"

#include <re2/re2.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <unordered_set>

#include "axure/patterns.h"
#include "axure/preview.h"
#include "axure/zip_directory.h"
#include "base/strings.h"

namespace axure {
namespace {

namespace fs = std::filesystem;

constexpr const char* unreadableFolderWarning = "无法访问部分 Axure 备份目录，请手动填写名称";
constexpr const char* severalFullWarning = "预览页面匹配到多个文档名称，无法确定当前文档，请手动填写名称";
constexpr const char* partialWarning = "名称来自匹配的本机备份；备份尚未包含全部预览页面，请确认名称";
constexpr const char* noMatchWarning = "未找到与当前预览匹配的 Axure 备份，请手动填写名称";
constexpr const char* severalPartialWarning = "部分页面匹配到多个文档名称，无法确定当前文档，请手动填写名称";

const RE2& timeStampPattern() {
    static const RE2 re(R"(\s*-\s*[0-9]{10,20}\.rp$)", latin1());
    return re;
}

const RE2& pageEntryPattern() {
    static const RE2 re(R"((?i)^Page/[a-f0-9]{2}/[a-f0-9]{1,32}/.*\.rppkg$)", latin1());
    return re;
}

// The last element of `p` as UTF-8 (the bytes as they are on POSIX).
std::string fileName(const fs::path& p) {
    std::u8string name = p.filename().u8string();
    return std::string(name.begin(), name.end());
}

bool missing(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

// Calls `visit` for each entry of the folder `dir`, checking `ctx` before each. Returns false when
// `ctx` ended; sets `complete` to false when the folder exists but could not be read (in full).
template <class Visit>
bool eachEntry(const base::Context& ctx, const fs::path& dir, bool& complete, Visit visit) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        if (!missing(ec)) complete = false;
        return !ctx.done();
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ctx.done()) return false;
        visit(*it);
    }
    if (ec) complete = false;
    return !ctx.done();
}

base::Result<std::unordered_set<std::string>> pageIdsOf(const archiveSource& archive) {
    std::unordered_set<std::string> ids;
    auto read = eachEntryName(archive, [&](std::string_view entry) {
        // A match without a capture runs on RE2's fast automaton; the identifier is then the third
        // element of the path ("Page/xx/<id>/...").
        if (!RE2::FullMatch(entry, pageEntryPattern())) return;
        std::string_view id = entry.substr(8, entry.find('/', 8) - 8);
        ids.insert(base::asciiLower(id));
    });
    if (!read) return base::fail(base::Error::wrap("无法读取备份文件：", read.error()));
    return ids;
}

}  // namespace

std::string backupDocumentName(std::string_view fileName) {
    std::string name(fileName);
    RE2::Replace(&name, timeStampPattern(), "");
    return cleanName(name);
}

std::vector<backupFile> findBackups(const base::Context& ctx, const std::vector<fs::path>& roots, bool& complete) {
    std::vector<backupFile> files;
    auto inBackupFolder = [&](const fs::directory_entry& entry) {
        std::error_code ec;
        if (entry.symlink_status(ec).type() != fs::file_type::regular || ec) return;
        std::string name = fileName(entry.path());
        if (!base::endsWithFold(name, ".rp")) return;
        std::uintmax_t size = entry.file_size(ec);
        if (ec || size > backupSizeLimit) return;
        fs::file_time_type modified = entry.last_write_time(ec);
        if (ec) return;
        files.push_back(backupFile{entry.path(), std::move(name), modified});
    };
    // A folder link is not followed: only real `Axure-*` folders are searched.
    auto inRoot = [&](const fs::directory_entry& entry) {
        if (!fileName(entry.path()).starts_with("Axure-")) return;
        std::error_code ec;
        if (entry.symlink_status(ec).type() != fs::file_type::directory || ec) return;
        eachEntry(ctx, entry.path() / "backup", complete, inBackupFolder);
    };
    for (const fs::path& root : roots) {
        if (!eachEntry(ctx, root, complete, inRoot)) return {};
    }
    return files;
}

base::Result<std::unordered_set<std::string>> backupPageIds(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    std::uintmax_t size = fs::file_size(file, ec);
    if (!in || ec) return base::fail("无法读取备份文件");
    return pageIdsOf(archiveSource{size, [&in](std::uint64_t offset, std::size_t length) -> base::Result<std::string> {
                                       std::string bytes(length, '\0');
                                       in.clear();
                                       if (!in.seekg(static_cast<std::streamoff>(offset))) return base::fail("无法读取备份文件");
                                       in.read(bytes.data(), static_cast<std::streamsize>(length));
                                       bytes.resize(static_cast<std::size_t>(in.gcount()));
                                       return bytes;
                                   }});
}

base::Result<std::unordered_set<std::string>> backupPageIds(std::string_view archive) {
    return pageIdsOf(archiveSource{archive.size(), [archive](std::uint64_t offset, std::size_t length) -> base::Result<std::string> {
                                       return std::string(archive.substr(std::min<std::size_t>(offset, archive.size()), length));
                                   }});
}

backupMatch MatchBackup(const base::Context& ctx, const std::vector<fs::path>& roots, const std::vector<std::string>& ids) {
    std::unordered_set<std::string> wanted;
    for (const std::string& id : ids) wanted.insert(base::asciiLower(id));
    if (wanted.empty()) return {};

    bool complete = true;
    std::vector<backupFile> files = findBackups(ctx, roots, complete);
    if (ctx.done()) return {};

    // Distinct document names of the backups holding some, and all, of the wanted pages.
    std::set<std::string> partial;
    std::set<std::string> full;
    for (const backupFile& file : files) {
        if (ctx.done()) return {};
        // A backup whose name leaves no document name cannot name a preview.
        std::string document = backupDocumentName(file.name);
        if (document.empty()) continue;
        auto found = backupPageIds(file.path);
        if (!found) continue;
        std::size_t hits = 0;
        for (const std::string& id : wanted) hits += found->contains(id) ? 1 : 0;
        if (hits == 0) continue;
        partial.insert(document);
        if (hits == wanted.size()) full.insert(std::move(document));
    }

    if (!complete) return {"", unreadableFolderWarning};
    if (full.size() > 1) return {"", severalFullWarning};
    if (full.size() == 1) return {*full.begin(), ""};
    if (partial.size() == 1) return {*partial.begin(), partialWarning};
    if (partial.empty()) return {"", noMatchWarning};
    return {"", severalPartialWarning};
}

}  // namespace axure
