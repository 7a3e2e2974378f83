// The installation the program runs from, and installing an update into it in two halves: staging a
// verified package beside the installed files, and swapping them at the next start.
//
// An installation is the layout that `cmake --install` of a release build produces: the program in
// "<root>/bin/" and the file "<root>/share/tessradrop/release" (installed only with a release
// configuration). A run from a build folder has no such file and is not an installation.
//
// The update's own files live in "<root>/.tessradrop-update/": a package is unpacked into a "staging-*"
// folder that becomes "staged" in one rename once complete, its "manifest.json" listing the version and
// the files. The swap copies each file beside its target and renames it over the target, the program
// last: every installed file is at every moment a complete old or new file, the program among them, so
// a swap cut short anywhere leaves a program that starts, and that start completes the swap. On Windows
// the swap runs in a small helper after the program has ended (swapAtStart).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace update {

struct Installation {
    std::filesystem::path root;
    std::filesystem::path program;  // the program's path below `root`, "bin/tessradrop" say
};

// The installation that `executable` belongs to, if it is one.
std::optional<Installation> findInstallation(const std::filesystem::path& executable);

// Whether a temporary folder can be created (and removed) beside the installed program.
bool writable(const Installation& installation);

// Unpacks `package` (a ZIP archive of the installation's files, the program among them, as paths
// below the root) as the staged update of `version`, replacing one staged before. Entries that are not
// plain relative paths, or a package without the program, are refused; a failure leaves nothing behind.
base::Result<void> stage(const Installation& installation, std::string_view version, std::string_view package);

// The version of the staged update, if one is staged completely.
std::optional<std::string> stagedVersion(const Installation& installation);

// Removes what earlier runs left over (unfinished staging, a finished update's folder) and drops a
// staged update that is not newer than `running`; true when a complete newer update is staged.
bool swapDue(const Installation& installation, std::string_view running);

// Swaps in the complete staged update, file by file, the program last. `afterStep` runs after each
// file-system step (tests end the process there).
base::Result<void> swapStaged(const Installation& installation, const std::function<void()>& afterStep = {});

// swapStaged when swapDue; true when files were swapped.
base::Result<bool> applyStaged(const Installation& installation, std::string_view running,
                               const std::function<void()>& afterStep = {});

// At start: when swapDue, swaps the staged update in and starts the new program in this process's
// place, with `argv`. On POSIX this process swaps the files (a running program's file may be renamed
// over) and becomes the new program (execv). On Windows a running program and its libraries cannot
// be replaced, so this process hands the swap to the swap helper and ends; the helper waits for it to
// end, swaps, and starts the new program (without arguments). Returns only when this program goes on:
// nothing to swap, or the error that kept it from swapping.
base::Result<void> swapAtStart(const Installation& installation, std::string_view running, char** argv);

}  // namespace update
