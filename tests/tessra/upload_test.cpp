// The parts of an upload that need no service: input checks, names, ids and the result form.
#include "tessra/upload.h"

#include <gtest/gtest.h>

namespace {

using namespace tessra;

// Each case starts from this input, so it has to pass as it stands. ParentID is left untouched,
// and the project id ends in capital AB, which shows that upper-case hex digits are accepted.
UploadInput validInput() {
    UploadInput in;
    in.ProjectID = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789AB";
    in.Name = "原型";
    in.Preview.Root = "http://127.0.0.1:32767/";
    return in;
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Each row changes the valid input and names the error text expected. The row with both a bad id
// and an empty name expects the id's message, which fixes the order of those two checks. Length is
// counted in characters after trimming: 255 pass even with two spaces at each end, 256 do not. A
// tab inside the name has a message of its own, while tabs at the ends are trimmed.
TEST(ValidateInput, ChecksInOrder) {
    struct Case {
        const char* name;
        void (*change)(UploadInput&);
        const char* error;  // "" when valid
    } cases[] = {
        {"valid", [](UploadInput&) {}, ""},
        {"folder id", [](UploadInput& in) { in.ParentID = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab"; }, ""},
        {"bad project", [](UploadInput& in) { in.ProjectID = "x"; }, "请选择有效的项目和文件夹"},
        {"bad folder", [](UploadInput& in) { in.ParentID = "0a1b2c3d4e5f4a6b8c7d0123456789ab"; }, "请选择有效的项目和文件夹"},
        {"project id checked first", [](UploadInput& in) { in.ProjectID = ""; in.Name = ""; }, "请选择有效的项目和文件夹"},
        {"255 Chinese characters", [](UploadInput& in) { in.Name = repeat("原", 255); }, ""},
        {"256 Chinese characters", [](UploadInput& in) { in.Name = repeat("原", 256); }, "请填写有效的原型名称（不超过 255 字）"},
        {"blanks only", [](UploadInput& in) { in.Name = " \t "; }, "请填写有效的原型名称（不超过 255 字）"},
        {"slash", [](UploadInput& in) { in.Name = "a/b"; }, "请填写有效的原型名称（不超过 255 字）"},
        {"backslash", [](UploadInput& in) { in.Name = "a\\b"; }, "请填写有效的原型名称（不超过 255 字）"},
        {"tab inside", [](UploadInput& in) { in.Name = "a\tb"; }, "原型名称包含无效字符"},
        {"trimmed ends", [](UploadInput& in) { in.Name = "\t 原型 \t"; }, ""},
        {"trimmed length", [](UploadInput& in) { in.Name = "  " + repeat("原", 255) + "  "; }, ""},
        {"root", [](UploadInput& in) { in.Preview.Root = "https://127.0.0.1:1/"; }, "请填写本机 Axure Preview 地址"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadInput in = validInput();
        c.change(in);
        auto r = ValidateInput(in);
        if (*c.error == '\0') {
            EXPECT_TRUE(r.has_value()) << r.error().text();
        } else {
            // Ends the test here if the input was accepted, since there would be no error to read
            // on the next line.
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
}

TEST(UniqueName, AddsTheFirstFreeCounter) {
    struct Case {
        const char* name;
        std::set<std::string> taken;
        const char* want;
    } cases[] = {
        {"原型", {}, "原型"},
        {"原型", {"原型"}, "原型 (1)"},
        {"a (3).rp", {"a (3).rp", "a (1).rp"}, "a (2).rp"},
        {"Demo", {"Demo", "Demo (1)"}, "Demo (2)"},
        {"v1.2/x", {"v1.2/x"}, "v1.2/x (1)"},
        {".rp", {".rp"}, " (1).rp"},
        {"a(2)", {"a(2)"}, "a(2) (1)"},
        {"Demo", {"demo"}, "Demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UniqueName(c.name, c.taken), c.want);
    }
}

// Naming copies one after another resumes the search where it ended, with the same names as a search
// from 1 each time.
TEST(UniqueName, ResumesFromTheLastCounter) {
    std::set<std::string> taken{"原型.rp", "原型 (2).rp"};
    int next = 1;
    const auto isTaken = [&](std::string_view name) { return taken.contains(std::string(name)); };
    for (const char* want : {"原型 (1).rp", "原型 (3).rp", "原型 (4).rp"}) {
        EXPECT_EQ(UniqueName("原型.rp", taken), want);
        // next carries the counter from one round to the next. Both searches run before want is
        // added, so they see the same names; with (2) taken, the second round goes from (1) to
        // (3).
        EXPECT_EQ(UniqueName("原型.rp", isTaken, next), want);
        taken.insert(want);
    }
}

TEST(UUID, HasTheVersionAndVariantDigits) {
    std::string a = UUID(), b = UUID();
    EXPECT_NE(a, b);
    for (const std::string& id : {a, b}) {
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[8], '-');
        EXPECT_EQ(id[13], '-');
        EXPECT_EQ(id[14], '4');
        EXPECT_EQ(id[18], '-');
        EXPECT_EQ(id[19], '8');
        EXPECT_EQ(id[23], '-');
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    }
}

TEST(ResultJSON, LeavesOutAZeroPageCount) {
    Result r{"https://tessra.example/project/p/f/n", "n", 3, 0, 1234, "原型"};
    // The whole text is compared, so the order of the keys counts too: pageCount stands between
    // count and bytes when it is not zero.
    EXPECT_EQ(resultJSON(r).dump(), R"({"url":"https://tessra.example/project/p/f/n","id":"n","count":3,"bytes":1234,"name":"原型"})");
    r.PageCount = 2;
    EXPECT_EQ(resultJSON(r).dump(), R"({"url":"https://tessra.example/project/p/f/n","id":"n","count":3,"pageCount":2,"bytes":1234,"name":"原型"})");
}

}  // namespace
