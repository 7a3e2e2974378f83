// Libraries opened at first use on Windows: system libraries load, a missing one gives the Chinese
// error instead of ending the process, and neither the current folder nor PATH is searched.
#include "base/shared_library.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using base::SharedLibrary;

TEST(SharedLibraryWin, OpensTheFirstSystemLibraryThatLoads) {
    auto library = SharedLibrary::open({"tessra-absent.dll", "kernel32.dll"}, "系统库");
    ASSERT_TRUE(library.has_value()) << library.error().text();
    decltype(&::GetCurrentProcessId) processId = nullptr;
    ASSERT_TRUE(library->bind(processId, "GetCurrentProcessId"));
    EXPECT_EQ(processId(), GetCurrentProcessId());
    EXPECT_EQ(library->missing("TessraAbsent").text(),
              "无法使用 系统库：kernel32.dll 中没有函数 TessraAbsent，该库的版本可能过旧");
}

TEST(SharedLibraryWin, MissingLibraryGivesTheChineseError) {
    auto absent = SharedLibrary::open({"libcurl.dll", "libcurl-d.dll"}, "libcurl");
    ASSERT_FALSE(absent.has_value());
    const std::string& text = absent.error().text();
    EXPECT_TRUE(text.starts_with("无法加载 libcurl（libcurl.dll：")) << text;
    EXPECT_NE(text.find("（错误 126）；libcurl-d.dll："), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("），请确认已安装该库")) << text;
}

// The probe library is not found by its name in the current folder or on PATH, but by its full path,
// even in a Chinese folder.
TEST(SharedLibraryWin, SearchesNeitherTheCurrentFolderNorPath) {
    windowstest::TempFolder temp;
    const fs::path folder = temp.path() / L"库";
    fs::create_directories(folder);
    fs::copy_file(fs::path(TESSRA_PROBE_FOLDER) / TESSRA_PROBE_LIBRARY, folder / TESSRA_PROBE_LIBRARY);

    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    windowstest::ScopedVariable path(L"PATH", folder.c_str());
    auto byName = SharedLibrary::open({TESSRA_PROBE_LIBRARY}, "探针库");
    fs::current_path(previous);
    EXPECT_FALSE(byName.has_value()) << "loaded from the current folder or PATH";

    // Once loaded by its path, a library is found by its name too: so this comes second.
    const std::u8string u8 = (folder / TESSRA_PROBE_LIBRARY).u8string();
    const std::string full(u8.begin(), u8.end());
    auto byPath = SharedLibrary::open({full.c_str()}, "探针库");
    ASSERT_TRUE(byPath.has_value()) << byPath.error().text();
    int (*answer)() = nullptr;
    ASSERT_TRUE(byPath->bind(answer, "tessra_probe_answer"));
    EXPECT_EQ(answer(), 42);
}

}  // namespace
