// The parts of an upload that need no service: input checks, names, ids, packing and the result form.
#include "tessra/upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "support/cancellation.h"
#include "support/zip_entries.h"

namespace {

using namespace tessra;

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

TEST(Pack, SmallFilesGoIntoTheArchiveInByteOrder) {
    std::map<std::string, std::string> files = {
        {"start.html", "<html>"},
        {"b/edge.png", std::string(204'800, 'e')},
        {"a/over.png", std::string(204'801, 'o')},
        {"empty.css", ""},
        {"Z.js", "upper case sorts first"},
        {"首页.html", "页"},
    };
    base::Context ctx;
    auto collected = files;
    auto p = pack(ctx, collected);
    ASSERT_TRUE(p.has_value()) << p.error().text();
    // The small files' bytes are gone, their paths and the large file stay.
    EXPECT_EQ(collected.size(), files.size());
    EXPECT_EQ(collected["start.html"], "");
    EXPECT_EQ(collected["a/over.png"], files["a/over.png"]);
    ASSERT_EQ(p->files.size(), 2u);
    EXPECT_EQ(p->files[0].name, "__dovo_html.zip");
    EXPECT_EQ(p->files[0].contentType, "application/zip");
    EXPECT_EQ(p->files[1].name, "a/over.png");
    EXPECT_EQ(p->files[1].bytes, files["a/over.png"]);
    EXPECT_EQ(p->files[1].contentType, "image/png");

    std::vector<std::string> order;
    for (const auto& e : testsupport::zipEntries(std::string(p->files[0].bytes))) {
        SCOPED_TRACE(e.name);
        order.push_back(e.name);
        EXPECT_EQ(e.bytes, files[e.name]);
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
        // No modification time: the DOS fields hold their earliest value, 1980-01-01 00:00.
        std::tm local{};
        localtime_r(&e.mtime, &local);
        EXPECT_EQ(local.tm_year, 80);
        EXPECT_EQ(local.tm_mon, 0);
        EXPECT_EQ(local.tm_mday, 1);
        EXPECT_EQ(local.tm_hour * 60 + local.tm_min, 0);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Z.js", "b/edge.png", "empty.css", "start.html", "首页.html"}));
    auto again = pack(ctx, collected = files);
    EXPECT_EQ(again->files[0].bytes, p->files[0].bytes);
}

TEST(Pack, OnlyLargeFilesMakeNoArchive) {
    std::map<std::string, std::string> files = {{"a.png", std::string(300'000, 'a')}, {"b.mp4", std::string(250'000, 'b')}};
    auto p = pack(base::Context(), files);
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->files.size(), 2u);
    EXPECT_EQ(p->files[0].name, "a.png");
    EXPECT_EQ(p->files[1].name, "b.mp4");
    EXPECT_EQ(p->archive, nullptr);
}

TEST(Pack, CancellationStopsIt) {
    // Incompressible files, so that packing takes a while.
    std::map<std::string, std::string> files;
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        std::string bytes(200'000, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        files["f" + std::to_string(i) + ".js"] = std::move(bytes);
    }
    base::Context ended = base::Context::withCancel(base::Context());
    ended.cancel();
    auto p = pack(ended, files);
    ASSERT_FALSE(p.has_value());
    EXPECT_TRUE(is(p.error(), base::Canceled));

    std::atomic<bool> began{false};
    testsupport::expectPromptCancellation(
        [&](const base::Context& ctx) {
            began = true;
            return pack(ctx, files);  // lets go only of what it has packed
        },
        testsupport::settled([&] { return began.load(); }, std::chrono::milliseconds(20)));
}

TEST(ResultJSON, LeavesOutAZeroPageCount) {
    Result r{"https://tessra.example/project/p/f/n", "n", 3, 0, 1234, "原型"};
    EXPECT_EQ(resultJSON(r).dump(), R"({"url":"https://tessra.example/project/p/f/n","id":"n","count":3,"bytes":1234,"name":"原型"})");
    r.PageCount = 2;
    EXPECT_EQ(resultJSON(r).dump(), R"({"url":"https://tessra.example/project/p/f/n","id":"n","count":3,"pageCount":2,"bytes":1234,"name":"原型"})");
}

}  // namespace
