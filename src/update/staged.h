// The update's own folder inside an installation and the manifest of the staged update, shared by
// staging, the swap and the Windows swap helper.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "update/install.h"

namespace update::detail {

// "<root>/.tessradrop-update": the staging folders, the complete "staged" one, the swap helper's copy.
inline constexpr const char* updateFolder = ".tessradrop-update";
inline std::filesystem::path updateFolderOf(const Installation& i) {
    return i.root / updateFolder;
}
// Windows: the swap helper's copy in that folder, from which it replaces the installed files (its own
// among them) once the program has ended.
inline constexpr const char* swapHelperCopy = "swap.exe";
// Windows: set by the swap helper for the program it starts after a swap that failed, so that this run
// does not hand over again (the next start does).
inline constexpr const wchar_t* swapFailedVariable = L"TESSRADROP_UPDATE_SWAP_FAILED";

// A path that is a plain relative path inside the installation: no root, no "." or "..", no
// back-slashes or drive letters, not inside the update's own folder.
bool plainEntry(std::string_view name);

struct Manifest {
    std::string version;
    std::vector<std::string> files;  // paths below the root, the program last
};

// The manifest of the complete staged update, when there is one and it is sound (plain paths, the
// installation's program last).
std::optional<Manifest> readManifest(const Installation& installation);

// Writes `manifest` durably as the manifest file of the staging folder `staging`.
base::Result<void> writeManifest(const std::filesystem::path& staging, const Manifest& manifest);

}  // namespace update::detail
