#include "axure/backup_roots.h"

#include <cstdlib>

namespace axure {

// LOCALAPPDATA when set, else the same layout below HOME.
std::vector<std::filesystem::path> DefaultBackupRoots() {
    std::filesystem::path local;
    if (const char* dir = std::getenv("LOCALAPPDATA"); dir != nullptr && *dir != '\0') {
        local = dir;
    } else {
        const char* home = std::getenv("HOME");
        local = std::filesystem::path(home != nullptr ? home : "") / "AppData" / "Local";
    }
    std::error_code ignored;
    return {local / "Axure", std::filesystem::temp_directory_path(ignored)};
}

}  // namespace axure
