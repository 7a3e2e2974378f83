// Fetching from preview servers over real loopback HTTP, against the preview simulator.
#include <gtest/gtest.h>

#include <thread>

#include "axure/fetch.h"
#include "axure/preview.h"
#include "preview_sim.h"
#include "support/cancellation.h"

namespace {

using namespace std::chrono_literals;
using previewsim::Rule;

// GoogleTest builds a new fixture for each test, so the rules set on the server, its connection
// count and the collector's connections do not carry over from one test to the next.
struct FetchTest : ::testing::Test {
    void SetUp() override {
        // Files are named without a leading slash here, while setRule() takes the request path
        // with one: "a.js" is served at /a.js.
        auto started = previewsim::Server::start({{"a.js", "alert(1)"}, {"proj/x.html", "<p>x</p>"}, {"big.bin", std::string(100, 'b')}});
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs with a
        // null server.
        ASSERT_TRUE(started.has_value()) << started.error().text();
        server = std::move(*started);
    }

    // The path is appended to the root as it stands: it must come without a leading slash and
    // already percent-encoded. The default limit is 1 << 20 = 1,048,576 bytes, far above the small
    // files served here.
    base::Result<axure::fetched> fetch(const std::string& path, std::size_t limit = 1 << 20) {
        return collector.fetchRedirect(ctx, server->root() + path, limit, 0);
    }

    std::unique_ptr<previewsim::Server> server;
    axure::Collector collector{base::http::Client(std::chrono::seconds(30)), {}};
    // The time runs from the construction of the fixture, so starting the server and all fetches
    // of one test share these 20 s.
    base::Context ctx = base::Context::withTimeout(base::Context(), 20s);
};

TEST_F(FetchTest, ReturnsBodyAndContentType) {
    auto got = fetch("a.js");
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->body, "alert(1)");
    EXPECT_EQ(got->contentType, "application/javascript");
}

TEST_F(FetchTest, LimitAtTheExactSize) {
    // The limit is inclusive: 100 bytes pass at 100 and fail at 99. The error names the path on
    // the server, not the whole address.
    EXPECT_TRUE(fetch("big.bin", 100).has_value());
    auto over = fetch("big.bin", 99);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().text(), "资源过大：/big.bin");
    // No file is behind /gen, so this body comes from the rule alone. It has to meet the same
    // inclusive bound as a file does.
    server->setRule("/gen", Rule{.generatedBodySize = 5000});
    EXPECT_EQ(fetch("gen", 5000)->body.size(), 5000u);
    EXPECT_EQ(fetch("gen", 4999).error().text(), "资源过大：/gen");
}

TEST_F(FetchTest, StatusOtherThan200IsAResourceError) {
    // The request goes out with %20, but both the message and the payload's Path show the decoded
    // path with a leading slash.
    auto missing = fetch("images/a%20b.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "无法读取原型资源：/images/a b.png（404）");
    // The payload lets callers branch on the status without parsing the message. as<> gives null
    // when the error holds no such payload, hence the check before it is read.
    const auto* err = as<axure::resourceError>(missing.error());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Status, 404);
    EXPECT_EQ(err->Path, "/images/a b.png");

    // A rule wins over a file at the same path: a.js exists, yet the answer is 500.
    server->setRule("/a.js", Rule{.status = 500});
    EXPECT_EQ(as<axure::resourceError>(fetch("a.js").error())->Status, 500);
}

TEST_F(FetchTest, FollowsRedirectsOnTheSameServerOnly) {
    server->setRule("/r1", Rule{.status = 302, .location = "/r2"});
    server->setRule("/r2", Rule{.status = 301, .location = "proj/x.html"});
    auto got = fetch("r1");
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->body, "<p>x</p>");

    // Another port on the same host already counts as external. The message is about the redirect
    // and not about a failed connection, and it names the path first asked for.
    server->setRule("/away", Rule{.status = 302, .location = "http://127.0.0.1:1/a.js"});
    auto away = fetch("away");
    ASSERT_FALSE(away.has_value());
    EXPECT_EQ(away.error().text(), "无法读取原型资源：/away：原型资源重定向到外部地址");

    // Here the port matches and only the host is spelled differently. That is still external, so
    // an equal port is not enough.
    server->setRule("/host", Rule{.status = 302, .location = "http://localhost:" + std::to_string(server->port()) + "/a.js"});
    EXPECT_EQ(fetch("host").error().text(), "无法读取原型资源：/host：原型资源重定向到外部地址");
}

TEST_F(FetchTest, TheNinthRedirectIsRefused) {
    // /h0 -> /h1 -> ... -> /hN -> a.js: N+1 redirects.
    auto chain = [&](int redirects) {
        // chain(8) sets /h0 to /h7, the last pointing at /a.js: eight redirects. chain(9) then
        // replaces the rule of /h7 to point at /h8 and adds /h8 -> /a.js, which makes nine.
        for (int i = 0; i < redirects; ++i) {
            std::string next = i + 1 == redirects ? "/a.js" : "/h" + std::to_string(i + 1);
            server->setRule("/h" + std::to_string(i), Rule{.status = 307, .location = next});
        }
    };
    chain(8);
    EXPECT_TRUE(fetch("h0").has_value());
    chain(9);
    // Running out of redirects gives the same text as an external target, under the first path of
    // the chain.
    EXPECT_EQ(fetch("h0").error().text(), "无法读取原型资源：/h0：原型资源重定向到外部地址");
}

// The body of a redirect is never used: one cut short is followed; one whose Location cannot be read
// is the status error of that answer.
TEST_F(FetchTest, RedirectsWhoseBodyIsCutShort) {
    // The head is complete but announces 100 bytes of body, of which five arrive before the end.
    server->setRule("/cut", Rule{.rawResponse = "HTTP/1.1 302 Found\r\nLocation: /proj/x.html\r\nContent-Length: 100\r\n\r\nshort"});
    auto got = fetch("cut");
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->body, "<p>x</p>");

    // The bracket of the IPv6 host is not closed, so the Location is no valid address. The message
    // then has the plain status form, (302), without a reason after it.
    server->setRule("/bad", Rule{.rawResponse = "HTTP/1.1 302 Found\r\nLocation: http://[::1\r\nContent-Length: 0\r\n\r\n"});
    EXPECT_EQ(fetch("bad").error().text(), "无法读取原型资源：/bad（302）");
}

TEST_F(FetchTest, TruncatedRedirectHeadIsFollowedThroughARawSocket) {
    server->setRule("/start", Rule{.location = "/proj/x.html", .truncatedRedirect = true});
    auto got = fetch("start");
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->body, "<p>x</p>");

    // Chains of truncated heads end after eight raw hops.
    for (int i = 0; i < 10; ++i) {
        // The rules lead from /t0 to /t10, more hops than are allowed, so the walk has to stop at
        // its own bound before it reaches a path without a rule. This error names no path.
        server->setRule("/t" + std::to_string(i), Rule{.location = "/t" + std::to_string(i + 1), .truncatedRedirect = true});
    }
    EXPECT_EQ(fetch("t0").error().text(), "原型资源重定向次数过多");

    // A truncated head pointing at another server is not followed.
    server->setRule("/out", Rule{.location = "http://127.0.0.1:1/x", .truncatedRedirect = true});
    // The error is the one about the connection closing before the head ended, not the
    // external-address text that a complete redirect gets.
    EXPECT_EQ(fetch("out").error().text(), "无法读取原型资源：/out：连接在响应头结束前被关闭");
}

TEST_F(FetchTest, RawAnswersThatAreNotUsable) {
    // 16,384 bytes or more of raw answer: not used.
    std::string big = "HTTP/1.1 302 Found\nLocation: /a.js\nX-Pad: " + std::string(16384, 'p') + "\n";
    server->setRule("/big", Rule{.rawResponse = big});
    EXPECT_EQ(fetch("big").error().text(), "无法读取原型资源：/big：连接在响应头结束前被关闭");
    // Just under the bound it is.
    std::string fits = "HTTP/1.1 302 Found\nLocation: /a.js\nX-Pad: ";
    // The text so far has 42 bytes, so 16383 - 42 - 1 = 16,340 letters and the newline reach
    // 16,383, the largest size still used.
    fits += std::string(16383 - fits.size() - 1, 'p') + "\n";
    ASSERT_EQ(fits.size(), 16383u);
    server->setRule("/fits", Rule{.rawResponse = fits});
    EXPECT_EQ(fetch("fits")->body, "alert(1)");
    // A 200 through the raw socket gives no target.
    server->setRule("/ok", Rule{.rawResponse = "HTTP/1.1 200 OK\nContent-Type: text/html\n"});
    EXPECT_EQ(fetch("ok").error().text(), "无法读取原型资源：/ok：连接在响应头结束前被关闭");
    // A redirect status without a Location gives no target either.
    server->setRule("/bare", Rule{.rawResponse = "HTTP/1.1 302 Found"});
    EXPECT_EQ(fetch("bare").error().text(), "无法读取原型资源：/bare：连接在响应头结束前被关闭");
}

TEST_F(FetchTest, ConnectionRefused) {
    // The helper is bypassed because this address is not the server's. The test relies on nothing
    // listening on loopback port 1, and compares just the start of the message so that it does not
    // depend on the reason that follows.
    auto got = collector.fetchRedirect(ctx, "http://127.0.0.1:1/a.js", 100, 0);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().text().starts_with("无法读取原型资源：/a.js：无法连接")) << got.error().text();
}

TEST_F(FetchTest, CancellingAStalledRequestReturnsPromptly) {
    server->setRule("/stall", Rule{.stall = true});
    // The count is read before the request starts, so that a higher one proves that this request
    // has reached the server.
    const std::size_t before = server->connections();
    // The second argument decides when to cancel: once the server has counted the new connection,
    // so the cancel meets a request in flight and not one still to be sent.
    testsupport::expectPromptCancellation(
        [&](const base::Context& request) { return collector.fetchRedirect(request, server->root() + "stall", 100, 0); },
        testsupport::settled([&] { return server->connections() > before; }, 50ms));

    // The child context ends after 150 ms, well before the 20 s of its parent. The caller must be
    // able to recognise the deadline with is(), not just see some failed fetch.
    base::Context short_ = base::Context::withTimeout(ctx, 150ms);
    auto late = collector.fetchRedirect(short_, server->root() + "stall", 100, 0);
    EXPECT_TRUE(is(late.error(), base::DeadlineExceeded)) << late.error().text();
}

// A thread keeps its connections for its next requests; another thread opens its own (connections are
// never handed from one thread to another).
TEST_F(FetchTest, ConnectionsAreReusedByTheirThread) {
    std::size_t before = server->connections();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(fetch("a.js").has_value());
    EXPECT_EQ(server->connections() - before, 1u);
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(fetch("a.js").has_value());
    });
    // Joining first makes sure that all 20 requests of the other thread are counted. The total is
    // 2: one connection for each thread, however many requests it makes.
    other.join();
    EXPECT_EQ(server->connections() - before, 2u);
}

// There is no SetUp() here because each test, and in the first one each case, needs a server with
// its own synthetic project.
struct InspectTest : ::testing::Test {
    // ASSERT_ macros work only in functions returning void, so a failed start is recorded with
    // EXPECT_TRUE and yields null.
    std::unique_ptr<previewsim::Server> serve(const previewsim::SyntheticOptions& options) {
        auto started = previewsim::Server::start(previewsim::synthetic(options));
        EXPECT_TRUE(started.has_value());
        return started ? std::move(*started) : nullptr;
    }
    axure::Collector collector{base::http::Client(std::chrono::seconds(30)), {}};
    base::Context ctx = base::Context::withTimeout(base::Context(), 20s);
};

TEST_F(InspectTest, NamesFromMetadataPreviewInfoAndTitle) {
    // An empty source goes with an empty name. Preview info and title both report "preview"; only
    // the name in the document data reports "metadata". Directories are cut off and a missing .rp
    // is added, as "Plain" shows.
    struct Case {
        const char* name;
        previewsim::SyntheticOptions options;
        const char* fileName;
        const char* source;
    } cases[] = {
        {"metadata", {.fileName = "C:\\x\\Shop App.rp"}, "Shop App.rp", "metadata"},
        {"preview info", {.previewInfoFileName = "D:\\work\\Demo.rp"}, "Demo.rp", "preview"},
        {"title", {.title = " Title.rp "}, "Title.rp", "preview"},
        {"title not a file name", {.title = "Demo.rp - Axure"}, "", ""},
        {"plain form", {.compressed = false, .fileName = "Plain"}, "Plain.rp", "metadata"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = serve(c.options);
        // The page and the fragment are not part of the root: Inspect() has to reduce this address
        // to the server's root by itself.
        auto preview = collector.Inspect(ctx, server->root() + "start.html#p=home");
        ASSERT_TRUE(preview.has_value()) << preview.error().text();
        EXPECT_EQ(preview->Root, server->root());
        EXPECT_EQ(preview->FileName, c.fileName);
        EXPECT_EQ(preview->NameSource, c.source);
        // The page count is the same in every case: where the name comes from, or whether there is
        // one, does not affect the sitemap.
        EXPECT_EQ(preview->Pages.size(), 3u);
    }
}

TEST_F(InspectTest, ErrorsOfTheDocument) {
    auto server = serve({});
    // This file can be fetched but holds no document data, which must read differently from a file
    // that cannot be fetched, as the 404 below.
    server->setFile("data/document.js", "var x = 1;");
    EXPECT_EQ(collector.Inspect(ctx, server->root()).error().text(), "不是可识别的 Axure 数据");
    server->setRule("/data/document.js", Rule{.status = 404});
    EXPECT_EQ(collector.Inspect(ctx, server->root()).error().text(), "无法读取原型资源：/data/document.js（404）");
    EXPECT_EQ(collector.Inspect(ctx, "http://example.com/").error().text(), "请填写本机 Axure Preview 地址");
}

TEST_F(InspectTest, MissingStartPageOnlyMeansNoName) {
    auto server = serve({});
    // The start page serves only to find a name, so its failure is swallowed, while a failing
    // document.js ends the inspection with an error.
    server->setRule("/start.html", Rule{.status = 500});
    auto preview = collector.Inspect(ctx, server->root());
    ASSERT_TRUE(preview.has_value()) << preview.error().text();
    EXPECT_EQ(preview->FileName, "");
    EXPECT_EQ(preview->NameSource, "");
}

}  // namespace
