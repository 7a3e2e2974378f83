// The tessradrop executable on the command line: exit statuses, and -inspect on every real Axure export
// served by the preview simulator.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "axure/data_reader.h"
#include "preview_sim.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct run {
    int status;
    std::string out;
};

// Runs the program with `args` (already quoted for the shell), capturing the stream named by `capture`;
// `env` comes before the program (variables to set, or an env command).
run tessradrop(const std::string& args, const std::string& redirect = "2>/dev/null", const std::string& env = "") {
    std::string command = env + " " + TESSRADROP_PROGRAM + " " + args + " " + redirect;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(TessradropProgram, ExitStatuses) {
    auto help = tessradrop("-h");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("只读检查 Axure Preview 地址并输出 JSON"), std::string::npos);

    auto unknown = tessradrop("-bogus", "2>&1 >/dev/null");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.out.find("未知选项：-bogus"), std::string::npos);
    EXPECT_NE(unknown.out.find("只读收集 Axure Preview 资源并输出统计"), std::string::npos);

    EXPECT_EQ(tessradrop("-inspect").status, 2);

    auto bad = tessradrop("-inspect https://127.0.0.1:1/", "2>&1");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "请填写本机 Axure Preview 地址\n");
    auto refused = tessradrop("--inspect=http://127.0.0.1:1/", "2>&1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.starts_with("无法读取原型资源：/data/document.js：")) << refused.out;
}

// Without options, with an empty -inspect or after an argument that ends option parsing, the program
// is the desktop application: here it opens its window on Qt's offscreen platform, reports the first
// painted frame through its start-up probe and quits. A build without the interface prints the usage.
TEST(TessradropProgram, WithoutOptionsTheDesktopApplicationStarts) {
    testsupport::TempDir dir;
    const std::string env = "TESSRA_DROP_CONFIG_DIR=" + dir.path().string() +
                            " TESSRADROP_STARTUP_PROBE=1 QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS= "
                            "LSAN_OPTIONS=suppressions=" TESSRA_LSAN_SUPPRESSIONS;
    for (const std::string args : {"", "-inspect=", "file.rp -inspect http://127.0.0.1:1/"}) {
        SCOPED_TRACE(args);
        auto [status, out] = tessradrop(args, "2>/dev/null", env);
#if defined(TESSRA_GUI)
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(out.starts_with("painted\n")) << out;
        EXPECT_NE(out.find("idle-frames 0\n"), std::string::npos) << out;
#else
        EXPECT_EQ(status, 2);
#endif
    }
}

#if defined(TESSRA_GUI)
// With no display to connect to, the desktop application ends like any failed start: a Chinese
// error and exit status 1, not Qt's abort; Qt's own explanation follows on lines of its own.
TEST(TessradropProgram, NoDisplayIsAStartUpFailure) {
    testsupport::TempDir dir;
    const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb TESSRA_DROP_CONFIG_DIR=" + dir.path().string() +
                            " DBUS_SESSION_BUS_ADDRESS= LSAN_OPTIONS=suppressions=" TESSRA_LSAN_SUPPRESSIONS;
    auto ran = tessradrop("", "2>&1", env);
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.out.starts_with("无法启动图形界面：没有可用的显示。请在桌面环境中运行，或使用 -inspect / -collect 命令行选项。\nQt："))
        << ran.out;
    EXPECT_NE(ran.out.find("could not connect to display"), std::string::npos) << ran.out;
}
#endif

TEST(TessradropProgram, CollectPrintsCountsAndThePreview) {
    auto files = previewsim::synthetic({.pages = 2, .folders = 0, .chineseNames = false});
    files.erase("index.html");
    auto server = previewsim::Server::start(files);
    ASSERT_TRUE(server.has_value());
    // With both options the -inspect address is used for both steps.
    auto result = tessradrop("-inspect '" + (*server)->root() + "start.html' -collect 'http://127.0.0.1:1/'", "2>&1");
    ASSERT_EQ(result.status, 0) << result.out;
    ASSERT_TRUE(result.out.starts_with(R"({"bytes":)")) << result.out;
    auto json = nlohmann::json::parse(result.out);
    std::uint64_t bytes = 0;
    for (const auto& [path, content] : files) bytes += content.size();
    EXPECT_EQ(json["fileCount"], files.size() + 1);  // the index.html stub
    EXPECT_EQ(json["bytes"], bytes + 114);
    EXPECT_EQ(json["preview"]["root"], (*server)->root());
    EXPECT_EQ(json["preview"]["pages"].size(), 2u);
    EXPECT_FALSE(json["preview"].contains("nameSource"));

    (*server)->setRule("/images/page_1/u1.png", previewsim::Rule{.status = 404});
    auto failed = tessradrop("-collect " + (*server)->root(), "2>&1");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "无法读取原型资源：/images/page_1/u1.png（404），引用来源：page_1.html\n");
}

fs::path fixtureRoot() {
    if (const char* dir = std::getenv("TESSRA_AXURE_FIXTURES")) return dir;
    return TESSRA_AXURE_FIXTURES;
}

// The page files of a sitemap in depth-first order, walked here independently of the program.
void sitemapOrder(const axure::Value& nodes, std::vector<std::pair<std::string, std::string>>& out) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        axure::Value node = nodes[i];
        std::string url(node.get("url").text());
        bool seen = std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.second == url; });
        if (url.ends_with(".html") && !seen) out.emplace_back(node.get("pageName").text(), url);
        sitemapOrder(node.get("children"), out);
    }
}

TEST(TessradropProgram, InspectsEveryRealExportInSitemapOrder) {
    if (!fs::is_directory(fixtureRoot())) GTEST_SKIP() << "real Axure data not found at " << fixtureRoot();
    int exports = 0;
    for (const auto& dir : fs::directory_iterator(fixtureRoot())) {
        if (!dir.is_directory()) continue;
        SCOPED_TRACE(dir.path().filename().string());
        auto files = previewsim::loadDirectory(dir.path());
        ASSERT_TRUE(files.has_value());
        auto server = previewsim::Server::start(*files);
        ASSERT_TRUE(server.has_value());

        auto result = tessradrop("-inspect '" + (*server)->root() + "start.html'", "2>&1");
        ASSERT_EQ(result.status, 0) << result.out;
        auto json = nlohmann::json::parse(result.out);
        EXPECT_EQ(json["root"], (*server)->root());

        std::ifstream in(dir.path() / "data" / "document.js", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto document = axure::ParseData(text.str(), "loadDocument");
        ASSERT_TRUE(document.has_value());
        std::vector<std::pair<std::string, std::string>> expected;
        sitemapOrder(document->get("sitemap").get("rootNodes"), expected);

        ASSERT_EQ(json["pages"].size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(json["pages"][i]["name"], expected[i].first);
            EXPECT_EQ(json["pages"][i]["path"], expected[i].second);
        }
        ++exports;
    }
    EXPECT_GT(exports, 0);
}

}  // namespace
