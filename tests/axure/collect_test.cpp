// Collecting whole prototypes from the preview simulator over loopback.
#include <gtest/gtest.h>

#include <atomic>

#include "axure/collect.h"
#include "axure/fetch.h"
#include "axure/preview.h"
#include "preview_sim.h"
#include "support/cancellation.h"

namespace {

using namespace std::chrono_literals;
using previewsim::Rule;

// Runs the collector against an in-process preview server and checks which files it stores, what
// it counts and which error text it returns. The tests start from a five-file prototype, adjust
// its files, hand it to the fixture's server, and then collect, often again after changing a
// server rule or file. Two pure functions, reference extraction and the font path check, are
// tested without a server. Error texts are compared whole, so rewording a message in the collector
// breaks these tests.
const char* document = "$axure.loadDocument({configuration:{}, sitemap:{rootNodes:[{pageName:'P1',url:'page_1.html'}]}})";

// A minimal prototype: the files every collection starts from and one page.
previewsim::Files minimal(std::string page = "<p>page</p>") {
    // The page must keep the url that the sitemap in document.js gives it, because that is how the
    // collector finds it. Tests that count files rely on there being exactly five entries here.
    return {{"data/document.js", document},
            {"start.html", "<html><script src=\"data/document.js\"></script></html>"},
            {"index.html", "<html>index</html>"},
            {"resources/chrome/axure_logo.png", "PNG"},
            {"page_1.html", std::move(page)}};
}

// Holds one server, one collector and one deadline per test. The 120 s context starts when the
// fixture is built, so all collections in a test share that time rather than getting 120 s each.
struct CollectTest : ::testing::Test {
    // Call it before collect(), which reads the server's address. A second call replaces the
    // running server with a new one. The ASSERT leaves only this helper, not the calling test.
    void serve(previewsim::Files files) {
        auto started = previewsim::Server::start(std::move(files));
        ASSERT_TRUE(started.has_value()) << started.error().text();
        server = std::move(*started);
    }
    // An empty fileName, the default, turns off the check that the document is still the one
    // detected earlier.
    base::Result<axure::collection> collect(const axure::collectProgress& progress = nullptr, std::string fileName = "") {
        return collector.Collect(ctx, progress, axure::Preview{server->root(), std::move(fileName), {}, "", ""});
    }
    // Keeps the order in which the collection iterates, so expected lists have to be written
    // sorted by path.
    std::vector<std::string> paths(const axure::collection& c) {
        std::vector<std::string> out;
        for (const auto& [path, bytes] : c.files) out.push_back(path);
        return out;
    }

    std::unique_ptr<previewsim::Server> server;
    axure::Collector collector{base::http::Client(std::chrono::seconds(60)), {}};
    base::Context ctx = base::Context::withTimeout(base::Context(), 120s);
};

TEST(References, EveryReferenceForm) {
    // No server runs here; the root only lets absolute URLs be recognised. images/absolute.png on
    // this root is reduced to its relative path, while the example.com image is dropped.
    const std::string root = "http://127.0.0.1:32767/";
    // The html delimiter is needed because the markup itself contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    const std::string page = R"html(<!DOCTYPE html><html><head>
<link href="resources/css/a.css" rel="stylesheet"><script src="resources/scripts/b.js"></script>
<style>.x { background: url( 'images/style-element.png' ) } @import "imported.css";</style>
<!-- <img src="images/commented.png"> and "images/commented-string.png" -->
</head><body style="background-image:url(images/style-attr.png)">
<img src="images/a%20b.png" srcset="./images/s1.png 1x, images/s2.png 2x,images/s3.png">
<object data="files/page_1/doc.pdf"></object><video poster="images/poster.jpg" src="files/v.mp4"></video>
<div data-src="images/lazy.webp"></div><a href="page_2.html#frag">next</a><a href="https://example.com/x.png">out</a>
<img src="http://127.0.0.1:32767/images/absolute.png"><img src="images/x.txt"><img src="data:image/png;base64,xx">
<script>var a = "resources\/images\/escaped.png", b = 'files/single.js', c = "http://127.0.0.1:32767/resources/full.png";
var d = "other/not-listed.png", e = "page_3.html", f = "images/bad\\path.png";</script>
</body></html>)html";
    // Sorted, not in page order. The %20 is decoded to a space, ./ and #frag are removed, and the
    // escaped slashes in the script string are undone. Left out are commented markup, data: URLs,
    // the .txt image, and, inside the script, the absolute URL, the unlisted folder, the page name
    // and the path with a backslash.
    std::vector<std::string> want = {
        "files/page_1/doc.pdf", "files/single.js", "files/v.mp4", "images/a b.png", "images/absolute.png", "images/lazy.webp",
        "images/poster.jpg", "images/s1.png", "images/s2.png", "images/s3.png", "images/style-attr.png",
        "images/style-element.png", "imported.css", "page_2.html", "resources/css/a.css", "resources/images/escaped.png",
        "resources/scripts/b.js"};
    EXPECT_EQ(axure::references(page, "page_1.html", root), want);

    // Style sheets resolve against their own folder; scripts resolve listed prefixes against the root.
    EXPECT_EQ(axure::references("a { background: URL(\"../img/x.png\") } @import 'b.css';", "files/p/s.css", root),
              (std::vector<std::string>{"files/img/x.png", "files/p/b.css"}));
    // Both quote styles count. data/b.json comes first although the script names it second, as the
    // result is sorted.
    EXPECT_EQ(axure::references(R"(x = "images/a.png"; y = 'data/b.json'; z = "page_1.html")", "files/p/data.js", root),
              (std::vector<std::string>{"data/b.json", "images/a.png"}));
    // Page names are references only in data/document.js.
    EXPECT_EQ(axure::references(R"(u = "Page 1.HTML")", "data/document.js", root), (std::vector<std::string>{"Page 1.HTML"}));
    // A string does not run past the end of its line.
    EXPECT_EQ(axure::references("a = \"images/\nb.png\"", "x.js", root), (std::vector<std::string>{}));
    // Other files are not read.
    EXPECT_EQ(axure::references(R"("images/a.png")", "images/x.svg", root), (std::vector<std::string>{}));
}

// The folder name matches in any letter case, but only at the start of the path and only with
// something after its slash.
TEST(References, GoogleFontFallback) {
    EXPECT_TRUE(axure::googleFontFallback("googlefonts/a.css"));
    EXPECT_TRUE(axure::googleFontFallback("GoogleFonts/x/y.woff2"));
    EXPECT_FALSE(axure::googleFontFallback("googlefonts"));
    EXPECT_FALSE(axure::googleFontFallback("files/googlefonts/a.css"));
}

TEST_F(CollectTest, CollectsExactlyTheReferencedFiles) {
    auto files = minimal(R"(<link href="files/page_1/styles.css" rel="stylesheet"><img src="images/u1.png">)");
    // The style sheet sits two folders deep, so ../../images/bg.png resolves to images/bg.png.
    // Finding it proves that references inside fetched style sheets are followed, not just those
    // in pages.
    files["files/page_1/styles.css"] = ".a { background: url(../../images/bg.png) }";
    files["images/u1.png"] = "u1";
    files["images/bg.png"] = "bg";
    files["images/unreferenced.png"] = "never fetched";
    serve(files);
    auto got = collect();
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(paths(*got), (std::vector<std::string>{"data/document.js", "files/page_1/styles.css", "images/bg.png", "images/u1.png",
                                                     "index.html", "page_1.html", "resources/chrome/axure_logo.png", "start.html"}));
    EXPECT_EQ(got->pages, 1);
    std::uint64_t sum = 0;
    for (const auto& [path, bytes] : got->files) sum += bytes.size();
    EXPECT_EQ(got->bytes, sum);
    EXPECT_EQ(got->files.at("images/u1.png"), "u1");
}

TEST_F(CollectTest, MissingIndexGetsTheStub) {
    auto files = minimal();
    files.erase("index.html");
    files.erase("resources/chrome/axure_logo.png");
    serve(files);
    auto got = collect();
    ASSERT_TRUE(got.has_value()) << got.error().text();
    // Pins the stub's length, so an edit that changes its size has to be made here as well.
    ASSERT_EQ(axure::indexStub.size(), 114u);
    EXPECT_EQ(got->files.at("index.html"), axure::indexStub);
    // Four remain: document.js, start.html, the page and the stub. The absent logo is tolerated
    // and gets no replacement, whereas the stub counts towards both files and bytes.
    EXPECT_EQ(got->files.size(), 4u);
    std::uint64_t sum = 0;
    for (const auto& [path, bytes] : got->files) sum += bytes.size();
    EXPECT_EQ(got->bytes, sum);

    // Only a missing index is replaced by the stub; a server error on the same path still ends the
    // collection.
    server->setRule("/index.html", Rule{.status = 500});
    EXPECT_EQ(collect().error().text(), "无法读取原型资源：/index.html（500）");
}

// Only the two SourceSansPro fonts fall back to .woff2; another optional .woff that the same style
// sheet names (a Google font) is simply tolerated when missing.
TEST_F(CollectTest, PreviewFontsFallBackToWoff2) {
    auto files = minimal(R"(<link href="resources/css/previewfonts.css" rel="stylesheet">)");
    files["resources/css/previewfonts.css"] =
        "@font-face { src: url(previewfonts/SourceSansPro-Regular.woff) } @font-face { src: url(previewfonts/SourceSansPro-Semibold.woff) }"
        "@font-face { src: url(../../googlefonts/Missing.woff) }";
    // Regular exists only as .woff2 and Semibold only as .woff, so one font takes the fallback and
    // the other must not.
    files["resources/css/previewfonts/SourceSansPro-Regular.woff2"] = "w2";
    files["resources/css/previewfonts/SourceSansPro-Semibold.woff"] = "w1";
    serve(files);
    auto got = collect();
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_TRUE(got->files.contains("resources/css/previewfonts/SourceSansPro-Regular.woff2"));
    EXPECT_FALSE(got->files.contains("resources/css/previewfonts/SourceSansPro-Semibold.woff2"));
    EXPECT_FALSE(got->files.contains("googlefonts/Missing.woff"));

    // Once the fallback is tried it is required: its own 404 is fatal, and the message names the
    // .woff2 path with the style sheet as its source.
    server->setRule("/resources/css/previewfonts/SourceSansPro-Regular.woff2", Rule{.status = 404});
    EXPECT_EQ(collect().error().text(),
              "无法读取原型资源：/resources/css/previewfonts/SourceSansPro-Regular.woff2（404），引用来源：resources/css/previewfonts.css");
}

TEST_F(CollectTest, ToleratedMissingFileLaterRequiredFailsAtTheEnd) {
    auto files = minimal(R"(<img src="resources/chrome/axure_logo.png">)");
    files.erase("resources/chrome/axure_logo.png");
    serve(files);
    auto got = collect();
    ASSERT_FALSE(got.has_value());
    // The logo may be absent when nothing refers to it, but here the page does. The message has no
    // source part, unlike that of an ordinary missing reference.
    EXPECT_EQ(got.error().text(), "无法读取原型资源：/resources/chrome/axure_logo.png（404）");
    EXPECT_EQ(as<axure::resourceError>(got.error())->Status, 404);

    server->setFile("page_1.html", "<p>no logo</p>");
    EXPECT_TRUE(collect().has_value());
}

TEST_F(CollectTest, RequiredReferenceNamesItsSource) {
    serve(minimal(R"(<img src="images/missing.png">)"));
    EXPECT_EQ(collect().error().text(), "无法读取原型资源：/images/missing.png（404），引用来源：page_1.html");
    // The image is still missing, yet the error is now about start.html, since the start files are
    // fetched before the page's references. Start files have no source to name.
    server->setRule("/start.html", Rule{.status = 404});
    EXPECT_EQ(collect().error().text(), "无法读取原型资源：/start.html（404）");
}

TEST_F(CollectTest, WrongContentType) {
    auto files = minimal(R"(<script src="resources/a.js"></script>)");
    files["resources/a.js"] = "x";
    serve(files);
    server->setRule("/resources/a.js", Rule{.contentType = "text/html; charset=utf-8"});
    EXPECT_EQ(collect().error().text(), "原型服务器返回了错误的资源类型：resources/a.js");
    // Resets the script to a default rule; otherwise its wrong type would fail the next collection
    // too. That one shows the same HTML type is accepted for a page.
    server->setRule("/resources/a.js", Rule{});
    server->setRule("/page_1.html", Rule{.contentType = "text/html; charset=utf-8"});
    EXPECT_TRUE(collect().has_value());
}

TEST_F(CollectTest, ProgressOncePerStoredFile) {
    auto files = minimal(R"(<img src="images/1.png"><img src="images/2.png">)");
    files["images/1.png"] = "1";
    files["images/2.png"] = "2";
    files.erase("index.html");
    serve(files);
    std::vector<std::string> reported;
    std::size_t lastFiles = 0, lastListed = 0;
    std::uint64_t lastBytes = 0;
    auto got = collect([&](std::size_t files, std::size_t listed, std::uint64_t bytes, const std::string& path) {
        reported.push_back(path);
        lastFiles = files;
        lastListed = listed;
        lastBytes = bytes;
    });
    ASSERT_TRUE(got.has_value()) << got.error().text();
    // Fetch order: start files, then the page, then its images. The missing index.html is never
    // reported.
    EXPECT_EQ(reported, (std::vector<std::string>{"data/document.js", "start.html", "resources/chrome/axure_logo.png", "page_1.html",
                                                  "images/1.png", "images/2.png"}));
    EXPECT_EQ(lastFiles, 6u);
    // One more than the stored files, because index.html stays listed although the server did not
    // have it. The stub's bytes are added after the last report, hence the sum below.
    EXPECT_EQ(lastListed, 7u);
    EXPECT_EQ(lastBytes + axure::indexStub.size(), got->bytes);
}

TEST_F(CollectTest, FileNameChangedSinceDetection) {
    auto files = minimal();
    files["data/document.js"] = "$axure.loadDocument({configuration:{fileName:'B'}, sitemap:{rootNodes:[{url:'page_1.html'}]}})";
    serve(files);
    // The document says 'B', so A.rp is a mismatch while B.rp matches once its extension is
    // ignored.
    EXPECT_EQ(collect(nullptr, "A.rp").error().text(), "预览文档已切换，请重新检测后上传");
    EXPECT_TRUE(collect(nullptr, "B.rp").has_value());
    EXPECT_TRUE(collect(nullptr, "").has_value());
}

TEST_F(CollectTest, PathLimitAtItsEdge) {
    // Five fixed entries (four start files and the page) plus the page's images.
    auto build = [](std::size_t images) {
        auto files = minimal();
        std::string page;
        for (std::size_t i = 0; i < images; ++i) {
            std::string path = "images/" + std::to_string(i) + ".png";
            page += "<img src=\"" + path + "\">";
            // One byte per image keeps the total far from the size limit, so only the path count
            // can fail.
            files[path] = "i";
        }
        files["page_1.html"] = page;
        return files;
    };
    // maxPaths - 5 images plus the five fixed paths land exactly on the limit; the second build
    // adds one image and goes over by one.
    serve(build(axure::maxPaths - 5));
    auto atLimit = collect();
    ASSERT_TRUE(atLimit.has_value()) << atLimit.error().text();
    EXPECT_EQ(atLimit->files.size(), axure::maxPaths);
    serve(build(axure::maxPaths - 4));
    EXPECT_EQ(collect().error().text(), "原型资源超过 6000 个");
}

TEST_F(CollectTest, SizeLimitsAtTheirEdges) {
    auto files = minimal(R"(<img src="images/a.bin.png"><img src="images/b.bin.png">)");
    serve(files);
    // Half of 350 MiB is 175 MiB, below the 200 MiB limit for one file, so the later cases can
    // reach only the total limit.
    const std::size_t half = axure::totalLimit / 2;
    std::size_t small = 0;
    // Adds up the real files around the two generated images. The page text must stay identical to
    // the one served above, or the exact total is off.
    for (const auto& [path, bytes] : minimal(R"(<img src="images/a.bin.png"><img src="images/b.bin.png">)")) small += bytes.size();

    // One file of exactly 200 MiB passes; one byte more fails.
    server->setRule("/images/a.bin.png", Rule{.generatedBodySize = axure::fileLimit});
    server->setRule("/images/b.bin.png", Rule{.generatedBodySize = 1});
    ASSERT_TRUE(collect().has_value());
    server->setRule("/images/a.bin.png", Rule{.generatedBodySize = axure::fileLimit + 1});
    EXPECT_EQ(collect().error().text(), "资源过大：/images/a.bin.png，引用来源：page_1.html");

    // A total of exactly 350 MiB passes; one byte more fails.
    server->setRule("/images/a.bin.png", Rule{.generatedBodySize = half});
    // half + (totalLimit - half - small) + small gives totalLimit to the byte.
    server->setRule("/images/b.bin.png", Rule{.generatedBodySize = axure::totalLimit - half - small});
    auto exact = collect();
    ASSERT_TRUE(exact.has_value()) << exact.error().text();
    EXPECT_EQ(exact->bytes, axure::totalLimit);
    server->setRule("/images/b.bin.png", Rule{.generatedBodySize = axure::totalLimit - half - small + 1});
    EXPECT_EQ(collect().error().text(), "原型超过 350 MB");
}

TEST_F(CollectTest, CancellationEndsTheCollection) {
    auto files = minimal(R"(<img src="images/slow.png">)");
    serve(files);
    // The stalled image keeps the collection from finishing by itself, so it can end promptly only
    // through cancellation.
    server->setRule("/images/slow.png", Rule{.stall = true});
    std::atomic<int> fetched{0};
    testsupport::expectPromptCancellation(
        [&](const base::Context& ctx) {
            // Calls Collect directly because the fixture's collect() would pass its own context,
            // which the cancellation never reaches. The progress callback shows that at least one
            // file was stored before the cancel.
            return collector.Collect(ctx, [&](std::size_t done, std::size_t, std::uint64_t, const std::string&) { fetched = static_cast<int>(done); },
                                     axure::Preview{server->root(), "", {}, "", ""});
        },
        testsupport::settled([&] { return fetched > 0; }, 50ms));
}

TEST_F(CollectTest, SyntheticPrototypeCollectsEveryFileItServes) {
    auto files = previewsim::synthetic({.pages = 6, .folders = 2});
    serve(files);
    auto got = collect();
    ASSERT_TRUE(got.has_value()) << got.error().text();
    std::vector<std::string> served;
    for (const auto& [path, bytes] : files) served.push_back(path);
    std::vector<std::string> missing;
    for (const auto& path : served) {
        if (!got->files.contains(path)) missing.push_back(path);
    }
    // Comparing lists instead of a count makes a failure print the paths that were not collected.
    EXPECT_EQ(missing, std::vector<std::string>{}) << "served but not collected";
    // With nothing missing, equal sizes also rule out extra files. The stub accounts for one more
    // when the prototype has no index.html.
    EXPECT_EQ(got->files.size(), files.size() + (files.contains("index.html") ? 0 : 1));
}

}  // namespace
