// The file-system steps of installing an update, one implementation per platform.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace update::detail {

// Writes `bytes` to a new file `path` (replacing one left there), executable when `executable`, and
// flushes it to stable storage before closing it.
base::Result<void> writeDurable(const std::filesystem::path& path, std::string_view bytes, bool executable);

// Puts `from` in the place of `to` in one step: a reader sees the old complete file or the new one.
// On Windows a file in use (a running program, a loaded library) cannot be replaced: the swap runs once
// the program has ended, and a file still held is waited for a moment before this fails.
base::Result<void> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the renames inside `folder` durable (POSIX: fsync of the folder); failures are ignored.
void syncFolder(const std::filesystem::path& folder);

// The running program's file.
std::filesystem::path currentExecutable();

}  // namespace update::detail
