// The file-system steps of the state file, one implementation per platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace tessra::detail {

// The user's configuration folder (XDG_CONFIG_HOME or ~/.config here, the roaming application data on
// Windows).
base::Result<std::filesystem::path> userConfigDir();

// Creates `dir` and its missing parents, readable by the owner only; existing folders stay as they are.
base::Result<void> makePrivateFolders(const std::filesystem::path& dir);

// Largest state file read.
inline constexpr std::size_t maxStateFileSize = 4 << 20;

// The whole file, or nothing when it does not exist. A link is followed; what it leads to must be a
// regular file of at most `maxStateFileSize` bytes (a device or a pipe would never end or never
// answer), else the result is an error.
base::Result<std::optional<std::string>> readFileIfExists(const std::filesystem::path& path);

// Removes the ".state-*" files in `dir` that saves killed midway left behind; failures are ignored.
void removeTemporaries(const std::filesystem::path& dir);

// Writes `bytes` to a new ".state-*" file (owner read and write only) beside `path`, flushes it to
// stable storage, closes it and renames it over `path`. The temporary file is removed on every way out;
// the first failing step is the result.
base::Result<void> replaceFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace tessra::detail
