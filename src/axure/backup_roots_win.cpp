#include "axure/backup_roots.h"

#include "base/windows_text.h"

namespace axure {

// LOCALAPPDATA, else its usual place in the user's profile (USERPROFILE; HOME, where set at all, is a
// Unix-like shell's idea of home). The variables are read wide, so a profile folder such as
// C:\Users\设计师 comes through whatever the system's code page.
std::vector<std::filesystem::path> DefaultBackupRoots() {
    using base::windows::environment;
    std::filesystem::path local = environment(L"LOCALAPPDATA");
    if (local.empty()) local = std::filesystem::path(environment(L"USERPROFILE")) / L"AppData" / L"Local";
    std::error_code ignored;
    return {local / L"Axure", std::filesystem::temp_directory_path(ignored)};
}

}  // namespace axure
