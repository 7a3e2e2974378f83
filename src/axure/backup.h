// Naming a preview from Axure's backup files: the `.rp` backups below each root whose ZIP directory
// names the preview's page packages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace axure {

// One candidate backup found on disk.
struct backupFile {
    std::filesystem::path path;
    std::string name;  // the file's own name
    std::filesystem::file_time_type modified;
};

// What the backups tell about a preview: a document name and a warning for the user, each may be empty.
struct backupMatch {
    std::string name;
    std::string warning;
};

// Largest backup file examined, in bytes.
inline constexpr std::uintmax_t backupSizeLimit = std::uintmax_t{2} * 1024 * 1024 * 1024;

// The name of the preview whose pages have the package identifiers `ids`, from the backups below
// `roots`. Never fails; when `ctx` ends during the search the result is empty.
backupMatch MatchBackup(const base::Context& ctx, const std::vector<std::filesystem::path>& roots,
                        const std::vector<std::string>& ids);

// The document a backup file belongs to: its file name without the backup time stamp, cleaned
// ("Shop - 1700000000123.rp" gives "Shop.rp").
std::string backupDocumentName(std::string_view fileName);

// The backups below `roots`: `.rp` regular files in the `backup` folder of each `Axure-*` folder.
// `complete` becomes false when a folder that exists could not be read. Empty when `ctx` ends.
std::vector<backupFile> findBackups(const base::Context& ctx, const std::vector<std::filesystem::path>& roots,
                                    bool& complete);

// The page package identifiers (lower case) that the entry names of a backup archive carry, read from
// its ZIP directory only. An error when the archive cannot be opened.
base::Result<std::unordered_set<std::string>> backupPageIds(const std::filesystem::path& file);
// The same for an archive held in memory.
base::Result<std::unordered_set<std::string>> backupPageIds(std::string_view archive);

}  // namespace axure
