// The update's file steps on Windows: a file replaced in one step, and a file held open without delete
// sharing left whole when it cannot be replaced (the swap itself: update_swap_win_test.cpp).
#include "update/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace detail = update::detail;

// Reads the raw bytes, whitespace included. A file that cannot be opened gives an empty string,
// the same as an empty file.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(UpdateFilesWin, ReplacesAFileInOneStep) {
    windowstest::TempFolder dir;
    const fs::path target = dir.path() / L"程序.txt", fresh = dir.path() / L"程序.txt.tessradrop-new";
    ASSERT_TRUE(detail::writeDurable(target, "old", false));
    ASSERT_TRUE(detail::writeDurable(fresh, "new", false));
    ASSERT_TRUE(detail::replaceFile(fresh, target));
    EXPECT_EQ(contentOf(target), "new");
    // The new file's name must be gone too, which tells a move from a copy.
    EXPECT_FALSE(fs::exists(fresh));
}

TEST(UpdateFilesWin, AFileOpenWithoutDeleteSharingStaysWhole) {
    windowstest::TempFolder dir;
    const fs::path target = dir.path() / L"数据.txt", fresh = dir.path() / L"数据.txt.tessradrop-new";
    ASSERT_TRUE(detail::writeDurable(target, "old", false));
    ASSERT_TRUE(detail::writeDurable(fresh, "new", false));
    // Sharing only reads makes Windows refuse to delete or rename over the file while this handle
    // is open.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(detail::replaceFile(fresh, target));
    // Closed before the folder object is destroyed, since an open handle would keep the file from
    // being removed.
    CloseHandle(held);
    EXPECT_EQ(contentOf(target), "old");
    // The failed replace must leave the new file as well, not just the old one.
    EXPECT_EQ(contentOf(fresh), "new");
}

TEST(UpdateFilesWin, KnowsTheRunningProgram) {
    const fs::path program = detail::currentExecutable();
    // Tied to the test program's file name; renaming the executable means changing this line.
    EXPECT_EQ(program.filename(), L"windows_tests.exe");
    EXPECT_TRUE(fs::exists(program));
}

}  // namespace
