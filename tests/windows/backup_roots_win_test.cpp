// Axure's backup roots on Windows come from the wide environment, so a Chinese profile folder works.
#include "axure/backup_roots.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

using windowstest::ScopedVariable;

TEST(BackupRootsWin, LocalApplicationDataOrTheProfile) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    {
        // The inner scope ends this override before the fallback case below sets its own
        // variables.
        ScopedVariable local(L"LOCALAPPDATA", L"D:\\数据\\本地");
        auto roots = axure::DefaultBackupRoots();
        ASSERT_EQ(roots.size(), 2u);
        EXPECT_EQ(roots[0].wstring(), L"D:\\数据\\本地\\Axure");
        EXPECT_EQ(roots[1], temp);
    }
    // A null value removes the variable, so the first root has to come from USERPROFILE plus
    // AppData\Local. HOME names a different folder, and the test fails if it is preferred.
    ScopedVariable local(L"LOCALAPPDATA", nullptr);
    ScopedVariable profile(L"USERPROFILE", L"C:\\Users\\设计师");
    ScopedVariable home(L"HOME", L"C:\\msys\\home\\other");
    auto roots = axure::DefaultBackupRoots();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].wstring(), L"C:\\Users\\设计师\\AppData\\Local\\Axure");
}

}  // namespace
