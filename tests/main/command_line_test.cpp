/*
 * Checks option parsing, the usage text and the JSON form of a preview by calling the functions
 * directly, without starting the program. Parsing runs from a table of argument lists, while the
 * JSON test changes one preview step by step, so its later expectations build on the earlier
 * assignments.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

namespace {

using app::parseArguments;
using outcome = app::parsedArguments::outcome;

// One or two dashes and "=value" or a separate value are equivalent. "-inspect A -- -collect B"
// yields only inspect "A", because "--" ends parsing. "-collect=" supplies an empty value, whereas
// a bare "-inspect" is an error.
TEST(ParseArguments, ReadsBothFormsAndStopsAtTheFirstNonOption) {
    struct Case {
        std::vector<std::string> args;
        outcome what;
        std::string inspect, collect, error;
    } cases[] = {
        {{}, outcome::run, "", "", ""},
        {{"-inspect", "http://127.0.0.1:32767/start.html"}, outcome::run, "http://127.0.0.1:32767/start.html", "", ""},
        {{"--inspect=A", "-collect", "B"}, outcome::run, "A", "B", ""},
        {{"-collect=", "--inspect", "x=y"}, outcome::run, "x=y", "", ""},
        {{"file.rp", "-inspect", "A"}, outcome::run, "", "", ""},
        {{"-inspect", "A", "--", "-collect", "B"}, outcome::run, "A", "", ""},
        {{"-inspect", "A", "-", "-collect", "B"}, outcome::run, "A", "", ""},
        {{"-inspect", "A", "-inspect", "C"}, outcome::run, "C", "", ""},
        {{"-h"}, outcome::help, "", "", ""},
        {{"--help", "-unknown"}, outcome::help, "", "", ""},
        {{"-help=1"}, outcome::help, "", "", ""},
        {{"-unknown"}, outcome::error, "", "", "未知选项：-unknown"},
        {{"-inspect"}, outcome::error, "", "", "选项缺少值：-inspect"},
        {{"---inspect", "A"}, outcome::error, "", "", "选项格式错误：---inspect"},
        {{"-=A"}, outcome::error, "", "", "选项格式错误：-=A"},
    };
    for (const auto& c : cases) {
        // Names the failing row by its arguments, as all rows share these expectations.
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto parsed = parseArguments(c.args);
        EXPECT_EQ(parsed.what, c.what);
        EXPECT_EQ(parsed.values.inspect, c.inspect);
        EXPECT_EQ(parsed.values.collect, c.collect);
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(Usage, ListsBothOptionsWithTheirHelp) {
    std::string text = app::usage();
    EXPECT_NE(text.find("-inspect"), std::string::npos);
    EXPECT_NE(text.find("只读检查 Axure Preview 地址并输出 JSON"), std::string::npos);
    EXPECT_NE(text.find("-collect"), std::string::npos);
    EXPECT_NE(text.find("只读收集 Axure Preview 资源并输出统计"), std::string::npos);
}

TEST(PreviewJson, KeepsKeyOrderAndEscapesMarkup) {
    axure::Preview p{"http://127.0.0.1:32767/", "", {{"首页 <1>", "a&b.html"}}, "", ""};
    // An empty fileName is still written, but empty nameSource and nameWarning are left out.
    EXPECT_EQ(app::previewJson(p),
              R"({"root":"http://127.0.0.1:32767/","fileName":"","pages":[{"name":"首页 \u003c1\u003e","path":"a\u0026b.html"}]})");
    p.NameSource = "preview";
    p.NameWarning = "文档名检测超时";
    p.FileName = "Demo.rp";
    EXPECT_EQ(app::previewJson(p),
              R"({"root":"http://127.0.0.1:32767/","fileName":"Demo.rp","pages":[{"name":"首页 \u003c1\u003e","path":"a\u0026b.html"}],)"
              R"("nameSource":"preview","nameWarning":"文档名检测超时"})");
    // The byte 0xFF is never valid UTF-8, so it must come out as U+FFFD (EF BF BD) while the
    // quotes gain backslashes.
    p.Pages[0].Name = "bad \xff byte \"q\"";
    EXPECT_NE(app::previewJson(p).find("bad \xEF\xBF\xBD byte \\\"q\\\""), std::string::npos);
}

}  // namespace
