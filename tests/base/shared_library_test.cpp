// Libraries opened at their first use: the first file that loads wins, functions come typed from
// the library, and what is missing is named in the error.
#include "base/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using base::SharedLibrary;

TEST(SharedLibrary, OpensTheFirstFileThatLoads) {
    auto library = SharedLibrary::open({"libtessra-absent.so.7", "libc.so.6"}, "C 库");
    ASSERT_TRUE(library.has_value()) << library.error().text();
    decltype(&std::strlen) length = nullptr;
    ASSERT_TRUE(library->bind(length, "strlen"));
    EXPECT_EQ(length("预览"), std::strlen("预览"));
}

TEST(SharedLibrary, NamesWhatIsMissing) {
    auto absent = SharedLibrary::open({"libtessra-absent.so.7", "libtessra-absent.so.8"}, "示例库");
    ASSERT_FALSE(absent.has_value());
    for (const char* part : {"无法加载 示例库", "libtessra-absent.so.7", "libtessra-absent.so.8"}) {
        EXPECT_NE(absent.error().text().find(part), std::string::npos) << absent.error().text();
    }

    auto library = SharedLibrary::open({"libc.so.6"}, "C 库");
    ASSERT_TRUE(library.has_value());
    void (*function)() = reinterpret_cast<void (*)()>(1);
    EXPECT_FALSE(library->bind(function, "tessra_absent_function"));
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(library->missing("tessra_absent_function").text(),
              "无法使用 C 库：libc.so.6 中没有函数 tessra_absent_function，该库的版本可能过旧");
}

}  // namespace
