// The state file's steps on Windows: Chinese paths written, read, replaced and listed through the
// wide functions; replaces that fail or are killed at any moment leave the old or the new file whole.
#include "tessra/state_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <random>
#include <sstream>

#include "main/console.h"
#include "save_loop.h"
#include "temp_folder.h"

namespace windowstest {

int saveLoop() {
    const auto args = app::programArguments(0, nullptr);
    if (args.size() < 2) return 2;
    const std::filesystem::path file(std::u8string(args[1].begin(), args[1].end()));
    for (unsigned i = 0;; ++i) (void)tessra::detail::replaceFile(file, i % 2 ? firstContent : secondContent);
}

}  // namespace windowstest

namespace {

namespace fs = std::filesystem;
namespace detail = tessra::detail;
using windowstest::TempFolder;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int countTemporaries(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().wstring().starts_with(L".state-");
    return n;
}

TEST(StateFilesWin, ChineseFoldersAreCreatedWrittenReadReplacedAndListed) {
    TempFolder temp;
    const fs::path folder = temp.path() / L"设计师" / L"配置";
    ASSERT_TRUE(detail::makePrivateFolders(folder).has_value());
    ASSERT_TRUE(fs::is_directory(folder));
    ASSERT_TRUE(detail::makePrivateFolders(folder).has_value()) << "an existing folder stays as it is";

    const fs::path file = folder / L"状态.json";
    auto missing = detail::readFileIfExists(file);
    ASSERT_TRUE(missing.has_value()) << missing.error().text();
    EXPECT_FALSE(missing->has_value());

    for (const std::string& content : {std::string(R"({"名字":"王五"})"), std::string("替换后的内容"), std::string()}) {
        ASSERT_TRUE(detail::replaceFile(file, content).has_value());
        auto read = detail::readFileIfExists(file);
        ASSERT_TRUE(read.has_value() && read->has_value());
        EXPECT_EQ(**read, content);
        EXPECT_EQ(readFile(file), content) << "the bytes as another reader sees them";
    }

    // Listing: only the leftovers of interrupted saves are removed, whatever else the folder holds.
    std::ofstream(folder / L".state-旧的") << "half";
    std::ofstream(folder / L"备注.txt") << "keep";
    detail::removeTemporaries(folder);
    std::vector<std::wstring> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().wstring());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"备注.txt", L"状态.json"}));
}

TEST(StateFilesWin, UnreadableFilesGiveErrors) {
    TempFolder temp;
    auto folder = detail::readFileIfExists(temp.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().text(), "无法读取设置文件：不是普通文件");

    const fs::path big = temp.path() / L"大.json";
    std::ofstream(big, std::ios::binary) << std::string(detail::maxStateFileSize + 1, 'x');
    auto tooLarge = detail::readFileIfExists(big);
    ASSERT_FALSE(tooLarge.has_value());
    EXPECT_EQ(tooLarge.error().text(), "无法读取设置文件：文件过大");

    auto notAFolder = detail::makePrivateFolders(big / L"子文件夹");
    ASSERT_FALSE(notAFolder.has_value());
    EXPECT_TRUE(notAFolder.error().text().starts_with("无法创建设置文件夹：")) << notAFolder.error().text();
}

// The last step fails (a folder stands where the file goes): the error is returned and the temporary
// file is gone.
TEST(StateFilesWin, FailedReplaceLeavesNoTemporary) {
    TempFolder temp;
    const fs::path target = temp.path() / L"状态.json";
    fs::create_directory(target);
    auto r = detail::replaceFile(target, "新内容");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().starts_with("无法替换设置文件：")) << r.error().text();
    EXPECT_EQ(countTemporaries(temp.path()), 0);
    EXPECT_TRUE(fs::is_directory(target));
}

// A save stopped after writing its temporary file and before the rename: the old file is intact and
// the next start removes the leftover.
TEST(StateFilesWin, SaveStoppedBeforeTheRenameKeepsTheOldFile) {
    TempFolder temp;
    const fs::path file = temp.path() / L"状态.json";
    ASSERT_TRUE(detail::replaceFile(file, "旧").has_value());
    std::ofstream(temp.path() / L".state-1234-5678-0", std::ios::binary) << "新的，但未改名";
    auto read = detail::readFileIfExists(file);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ(**read, "旧");
    detail::removeTemporaries(temp.path());
    EXPECT_EQ(countTemporaries(temp.path()), 0);
}

// A child process saves two contents in turn and is killed at random moments (TerminateProcess, as
// hard as a crash): the file always reads back whole as one of them, and the leftovers go at the next
// start.
TEST(StateFilesWin, KilledSavesLeaveACompleteFile) {
    TempFolder temp;
    const fs::path file = temp.path() / L"状态.json";
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --save-loop \"" + file.wstring() + L"\"";
    std::mt19937 rng(12345);
    std::uniform_int_distribution<DWORD> delayMs(0, 20);
    for (int round = 0; round < 12; ++round) {
        ASSERT_TRUE(detail::replaceFile(file, windowstest::firstContent).has_value());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
        // The child's first save writes the second content: from then on it is saving all the time.
        for (int waited = 0; readFile(file) != windowstest::secondContent && waited < 20000; waited += 5) Sleep(5);
        Sleep(delayMs(rng));
        TerminateProcess(child.hProcess, 9);
        WaitForSingleObject(child.hProcess, INFINITE);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);

        auto read = detail::readFileIfExists(file);
        ASSERT_TRUE(read.has_value() && read->has_value()) << "round " << round;
        EXPECT_TRUE(**read == windowstest::firstContent || **read == windowstest::secondContent)
            << "round " << round << ": " << (*read)->size() << " bytes";
        detail::removeTemporaries(temp.path());
        EXPECT_EQ(countTemporaries(temp.path()), 0) << "round " << round;
    }
}

TEST(StateFilesWin, ConfigurationFolderIsTheRoamingApplicationData) {
    auto dir = detail::userConfigDir();
    ASSERT_TRUE(dir.has_value()) << dir.error().text();
    EXPECT_TRUE(dir->is_absolute());
    EXPECT_TRUE(fs::is_directory(*dir));
    EXPECT_EQ(dir->filename().wstring(), L"Roaming");
}

}  // namespace
