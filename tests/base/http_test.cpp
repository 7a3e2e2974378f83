// The HTTP client against a real local server: bodies, headers, redirects and their policy, limits,
// time limits, cancellation and cut-off answers.
#include "base/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/tcp.h"
#include "support/cancellation.h"
#include "support/loopback.h"

namespace {

using namespace std::chrono_literals;

// This version of httplib cannot report when its loop runs; `listen_after_bind` starts it at once.
void waitUntilRunning(const httplib::Server& server) {
    for (int i = 0; i < 2000 && !server.is_running(); ++i) std::this_thread::sleep_for(1ms);
}
using base::http::Client;
using base::http::Request;

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Method", req.method);
            res.set_header("X-Auth", req.get_header_value("Authorization"));
            res.set_content(req.body, "text/plain");
        });
        server_.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Method", req.method);
            res.set_content(req.body, "text/plain");
        });
        server_.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Method", req.method);
            res.set_header("X-Auth", req.get_header_value("Authorization"));
            res.set_content("", "text/plain");
        });
        auto expect = [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Expect", req.get_header_value("Expect"));
            res.set_header("X-Length", std::to_string(req.body.size()));
        };
        server_.Post("/expect", expect);
        server_.Put("/expect", expect);
        server_.Post("/see-other", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 303); });
        server_.Post("/temporary", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 307); });
        server_.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(1000, 'x'), "text/plain"); });
        server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(2s);
            res.set_content("late", "text/plain");
        });
        server_.set_payload_max_length(1 << 22);
        server_.set_keep_alive_timeout(1);  // the pool keeps connections open; stopping waits for them
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        waitUntilRunning(server_);
    }
    void TearDown() override {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    base::Context ctx_ = base::Context::withTimeout(base::Context(), 20s);
};

TEST_F(HttpTest, SendsBodiesFromAReaderOfKnownLength) {
    Client client;
    std::string payload(200'000, 'p');
    for (const char* method : {"POST", "PUT"}) {
        SCOPED_TRACE(method);
        auto res = client.send(ctx_, Request{.method = method, .url = url("/echo"), .body = base::http::Body::text(payload)}, 1 << 20);
        ASSERT_TRUE(res.has_value()) << res.error().text();
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->header("x-method"), method);
        EXPECT_EQ(res->header("Content-Type"), "text/plain");
        EXPECT_TRUE(res->body == payload) << res->body.size() << " bytes came back";
    }
}

// Only a PUT of at least 1 MiB asks whether the server wants its body; everything else goes at once.
TEST_F(HttpTest, OnlyLargePutsExpectContinue) {
    struct Case {
        std::string method;
        std::size_t size;
        std::string expect;
    };
    const std::vector<Case> cases = {
        {"PUT", 1 << 20, "100-continue"},
        {"PUT", (1 << 20) - 1, ""},
        {"POST", 2 << 20, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + std::to_string(c.size));
        auto res = Client().send(ctx_, Request{.method = c.method, .url = url("/expect"), .body = base::http::Body::text(std::string(c.size, 'e'))},
                                 100);
        ASSERT_TRUE(res.has_value()) << res.error().text();
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->header("X-Expect"), c.expect);
        EXPECT_EQ(res->header("X-Length"), std::to_string(c.size));
    }
}

TEST_F(HttpTest, RedirectsFollowTheRulesOfTheirStatus) {
    Client client;
    auto seeOther = client.send(ctx_, Request{.method = "POST", .url = url("/see-other"), .body = base::http::Body::text("x")}, 100);
    ASSERT_TRUE(seeOther.has_value()) << seeOther.error().text();
    EXPECT_EQ(seeOther->header("X-Method"), "GET");
    EXPECT_EQ(seeOther->url, url("/echo"));

    auto temporary = client.send(ctx_, Request{.method = "POST", .url = url("/temporary"), .body = base::http::Body::text("again")}, 100);
    ASSERT_TRUE(temporary.has_value()) << temporary.error().text();
    EXPECT_EQ(temporary->header("X-Method"), "POST");
    EXPECT_EQ(temporary->body, "again");

    auto loop = client.send(ctx_, Request{.url = url("/loop")}, 100);
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error().text(), "重定向次数过多");

    Client noFollow = client.withRedirectPolicy([](const base::Url&, const std::vector<base::Url>&) -> base::Result<bool> { return false; });
    auto first = noFollow.send(ctx_, Request{.url = url("/loop")}, 100);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, 302);
    EXPECT_EQ(first->header("Location"), "/loop");
}

TEST_F(HttpTest, CredentialsStayWithTheirHost) {
    server_.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://localhost:" + std::to_string(port_) + "/echo", 302);
    });
    server_.Get("/here", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 302); });
    Client client;
    Request request{.url = url("/here"), .headers = {{"Authorization", "Bearer secret"}}};
    EXPECT_EQ(client.send(ctx_, request, 100)->header("X-Auth"), "Bearer secret");
    request.url = url("/elsewhere");
    EXPECT_EQ(client.send(ctx_, request, 100)->header("X-Auth"), "");
}

TEST_F(HttpTest, ReadLimitStopsTheBody) {
    Client client;
    auto exact = client.send(ctx_, Request{.url = url("/big")}, 1000);
    EXPECT_EQ(exact->body.size(), 1000u);
    EXPECT_FALSE(exact->truncated);
    auto cut = client.send(ctx_, Request{.url = url("/big")}, 999);
    EXPECT_EQ(cut->body.size(), 999u);
    EXPECT_TRUE(cut->truncated);
    EXPECT_FALSE(cut->bodyError.has_value());
}

TEST_F(HttpTest, TimeLimitsAndCancellation) {
    auto timedOut = Client(300ms).send(ctx_, Request{.url = url("/slow")}, 100);
    ASSERT_FALSE(timedOut.has_value());
    EXPECT_EQ(timedOut.error().text(), "请求超时");

    base::Context deadline = base::Context::withTimeout(ctx_, 200ms);
    auto late = Client().send(deadline, Request{.url = url("/slow")}, 100);
    EXPECT_TRUE(is(late.error(), base::DeadlineExceeded));

    const Request slow{.url = url("/slow")};
    testsupport::expectPromptCancellation([&](const base::Context& ctx) { return Client().send(ctx, slow, 100); },
                                          testsupport::settled([] { return true; }, 100ms));

    base::Context cancelled = base::Context::withCancel(ctx_);
    cancelled.cancel();
    EXPECT_TRUE(is(Client().send(cancelled, Request{.url = url("/echo")}, 100).error(), base::Canceled));
}

TEST_F(HttpTest, RefusedAndInvalidAddresses) {
    auto refused = Client().send(ctx_, Request{.url = "http://127.0.0.1:1/"}, 100);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().text().starts_with("无法连接：")) << refused.error().text();
    EXPECT_TRUE(is(refused.error(), base::http::ConnectionBroken));
    EXPECT_FALSE(Client().send(ctx_, Request{.url = "http://127.0.0.1:bad/"}, 100).has_value());
    EXPECT_FALSE(Client().send(ctx_, Request{.url = "ftp://127.0.0.1/x"}, 100).has_value());
}

// A bare server that reads the start of each request, writes one answer and closes; the n-th connection
// gets the n-th answer (the last one after the list has run out).
struct RawServer : testsupport::LoopbackServer {
    explicit RawServer(std::string answer) : RawServer(std::vector<std::string>{std::move(answer)}) {}
    explicit RawServer(std::vector<std::string> answers)
        : LoopbackServer([answers = std::move(answers), next = std::make_shared<std::atomic<std::size_t>>(0)](devservice::Connection& conn) {
              char buffer[4096];
              conn.read(buffer, sizeof buffer);
              conn.write(answers[std::min(next->fetch_add(1), answers.size() - 1)]);
          }) {}
    std::string url() const { return LoopbackServer::url("/x"); }
};

TEST(HttpCutOff, AnswersEndingEarly) {
    base::Context ctx = base::Context::withTimeout(base::Context(), 10s);
    {
        RawServer head("HTTP/1.1 302 Found\nLocation: /y\n");
        auto res = Client().send(ctx, Request{.url = head.url()}, 100);
        ASSERT_FALSE(res.has_value());
        EXPECT_TRUE(is(res.error(), base::http::EndOfStream));
    }
    {
        RawServer nothing("");
        EXPECT_TRUE(is(Client().send(ctx, Request{.url = nothing.url()}, 100).error(), base::http::EndOfStream));
    }
    {
        RawServer body("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort");
        auto res = Client().send(ctx, Request{.url = body.url()}, 100);
        ASSERT_TRUE(res.has_value());
        EXPECT_EQ(res->status, 200);
        EXPECT_TRUE(res->bodyError.has_value());
        EXPECT_FALSE(is(*res->bodyError, base::http::EndOfStream));
    }
}

// The body of a redirect is never used: a redirect whose body ends early is followed all the same, and
// one whose Location cannot be read is the answer.
TEST(HttpCutOff, RedirectsWhoseBodyEndsEarly) {
    base::Context ctx = base::Context::withTimeout(base::Context(), 10s);
    RawServer server(std::vector<std::string>{"HTTP/1.1 302 Found\r\nLocation: /y\r\nContent-Length: 100\r\n\r\nshort",
                      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    auto res = Client().send(ctx, Request{.url = server.url()}, 100);
    ASSERT_TRUE(res.has_value()) << res.error().text();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "ok");
    EXPECT_FALSE(res->bodyError.has_value());

    RawServer unreadable("HTTP/1.1 302 Found\r\nLocation: http://[::1\r\nContent-Length: 0\r\n\r\n");
    auto redirect = Client().send(ctx, Request{.url = unreadable.url()}, 100);
    ASSERT_TRUE(redirect.has_value()) << redirect.error().text();
    EXPECT_EQ(redirect->status, 302);
}

// Every proxy variable points at a listener that counts connections: requests to this machine never
// reach it, a request to another host still goes through it.
TEST(HttpProxy, LoopbackIsReachedDirectly) {
    base::Context ctx = base::Context::withTimeout(base::Context(), 10s);
    RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nproxy");
    RawServer target(std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    const std::string via = "http://127.0.0.1:" + std::to_string(proxy.port());
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) ::setenv(name, via.c_str(), 1);
    for (const char* name : {"no_proxy", "NO_PROXY"}) ::unsetenv(name);
    auto direct = Client().send(ctx, Request{.url = target.url()}, 100);
    auto local = Client().send(ctx, Request{.url = "http://localhost:" + std::to_string(target.port()) + "/x"}, 100);
    auto remote = Client().send(ctx, Request{.url = "http://tessra.invalid/x"}, 100);
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    ASSERT_TRUE(direct.has_value()) << direct.error().text();
    EXPECT_EQ(direct->body, "ok");
    ASSERT_TRUE(local.has_value()) << local.error().text();
    EXPECT_EQ(local->body, "ok");
    ASSERT_TRUE(remote.has_value()) << remote.error().text();
    EXPECT_EQ(remote->body, "proxy");
    EXPECT_EQ(proxy.connections(), 1u);
}

// CR, LF or NUL in a header would add headers of the sender's choosing or cut the value: the request
// fails before anything is sent.
TEST(HttpHeaders, BreaksInAHeaderAreRefused) {
    base::Context ctx = base::Context::withTimeout(base::Context(), 10s);
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    for (std::string value : {std::string("a\r\nAuthorization: Bearer x"), std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
        auto res = Client().send(ctx, Request{.url = server.url(), .headers = {{"Content-Type", value}}}, 100);
        ASSERT_FALSE(res.has_value());
        EXPECT_EQ(res.error().text(), "请求头“Content-Type”的值含有换行或空字符");
    }
    EXPECT_FALSE(Client().send(ctx, Request{.url = server.url(), .headers = {{"X-A\r\nB", "1"}}}, 100).has_value());
    EXPECT_EQ(server.connections(), 0u);
    auto fine = Client().send(ctx, Request{.url = server.url(), .headers = {{"Content-Type", "text/plain; a=\"b c\""}}}, 100);
    ASSERT_TRUE(fine.has_value()) << fine.error().text();
    EXPECT_EQ(fine->body, "ok");
}

// A server that answers with a body of 20 bytes, one byte every 100 ms, or one that reads the request and
// then stays silent (until the test ends, ten seconds at most).
TEST(HttpStall, AMovingAnswerOutlastsAStallLimitThatASilentOneMeets) {
    base::Context ctx = base::Context::withTimeout(base::Context(), 20s);
    std::atomic<bool> over = false;
    testsupport::LoopbackServer dripping([&](devservice::Connection& conn) {
        testsupport::readRequest(conn);
        conn.write("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n");
        for (int i = 0; i < 20 && !over; ++i) {
            conn.write("x");
            std::this_thread::sleep_for(100ms);
        }
    });
    testsupport::LoopbackServer silent([&](devservice::Connection& conn) {
        testsupport::readRequest(conn);
        for (int i = 0; i < 100 && !over; ++i) std::this_thread::sleep_for(100ms);
    });

    // Two seconds in all: longer than the overall limit, but never a second without a byte.
    auto timedOut = Client(500ms).send(ctx, Request{.url = dripping.url("/x")}, 100);
    ASSERT_TRUE(timedOut.has_value()) << timedOut.error().text();
    ASSERT_TRUE(timedOut->bodyError.has_value());
    EXPECT_EQ(timedOut->bodyError->text(), "请求超时");
    auto moving = Client(500ms).withStallLimit(1s).send(ctx, Request{.url = dripping.url("/x")}, 100);
    ASSERT_TRUE(moving.has_value()) << moving.error().text();
    EXPECT_FALSE(moving->bodyError.has_value()) << moving->bodyError->text();
    EXPECT_EQ(moving->body, std::string(20, 'x'));

    const auto start = std::chrono::steady_clock::now();
    auto stalled = Client().withStallLimit(300ms).send(ctx, Request{.url = silent.url("/x")}, 100);
    const auto took = std::chrono::steady_clock::now() - start;
    over = true;
    ASSERT_FALSE(stalled.has_value());
    EXPECT_TRUE(is(stalled.error(), base::http::Stalled)) << stalled.error().text();
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);  // well before the silent server would have given up
}

// A server that answers the first request on a connection, then reads the whole second request on the
// same kept-alive connection and closes it without an answer, as a server does that gave up on an idle
// connection just then. libcurl retries such a request on a new connection and has to send the body
// again. Every wait of the server is bounded, so a failing client cannot leave the test hanging.
TEST(HttpRetry, BodyIsSentAgainWhenAKeptConnectionCloses) {
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    std::atomic<int> connections{0};
    std::string secondBody;
    testsupport::LoopbackServer server([&](devservice::Connection& conn) {
        if (++connections == 1) {
            testsupport::readRequest(conn);
            conn.write(ok);
            testsupport::readRequest(conn);  // the second request arrives whole; drop the connection unanswered
            return;
        }
        std::string request = testsupport::readRequest(conn);
        if (auto head = request.find("\r\n\r\n"); head != std::string::npos) secondBody = request.substr(head + 4);
        conn.write(ok);
    });
    base::Context ctx = base::Context::withTimeout(base::Context(), 20s);
    std::string url = server.url("/x");
    Client client(15s);
    auto first = client.send(ctx, Request{.method = "POST", .url = url, .body = base::http::Body::text("first")}, 10);
    auto again = client.send(ctx, Request{.method = "POST", .url = url, .body = base::http::Body::text("again")}, 10);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(secondBody, "again");
}

// A connection that breaks after "100 Continue", while the body is on its way, has given no answer: the
// interim head is no response, so the failure is the request's and says the connection broke.
TEST(HttpExpectContinue, ABreakAfterContinueIsTheRequestsError) {
    testsupport::LoopbackServer server([](devservice::Connection& conn) {
        char buffer[64 * 1024];
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            std::size_t n = conn.read(buffer, sizeof buffer);
            if (n == 0) return;
            head.append(buffer, n);
        }
        conn.write("HTTP/1.1 100 Continue\r\n\r\n");
        for (std::size_t got = 0; got < (256 << 10);) {
            std::size_t n = conn.read(buffer, sizeof buffer);
            if (n == 0) return;
            got += n;
        }
        conn.shutdown();  // with the rest of the body unread: the connection is reset
    });
    base::Context ctx = base::Context::withTimeout(base::Context(), 20s);
    auto res = Client(15s).send(ctx, Request{.method = "PUT", .url = server.url("/x"), .body = base::http::Body::text(std::string(8 << 20, 'b'))},
                                100);
    ASSERT_FALSE(res.has_value()) << "status " << res->status;
    EXPECT_TRUE(is(res.error(), base::http::ConnectionBroken) || is(res.error(), base::http::EndOfStream)) << res.error().text();
}

TEST(TcpConnection, DialReadWriteAndClose) {
    base::Context ctx = base::Context::withTimeout(base::Context(), 10s);
    EXPECT_FALSE(base::TcpConnection::dial(ctx, "127.0.0.1", "1", 1s).has_value());

    RawServer server("hello");
    auto url = base::parseUrl(server.url());
    auto conn = base::TcpConnection::dial(ctx, "127.0.0.1", url->port(), 1s);
    ASSERT_TRUE(conn.has_value()) << conn.error().text();
    ASSERT_TRUE((*conn)->writeAll("GET / HTTP/1.0\r\n\r\n").has_value());
    std::string got;
    char buffer[64];
    while (auto n = (*conn)->read(buffer, sizeof buffer)) {
        if (*n == 0) break;
        got.append(buffer, *n);
    }
    EXPECT_EQ(got, "hello");
}

TEST(TcpConnection, DeadlineAndCloseEndABlockedRead) {
    httplib::Server silent;
    int port = silent.bind_to_any_port("127.0.0.1");
    std::thread t([&] { silent.listen_after_bind(); });
    waitUntilRunning(silent);
    base::Context ctx = base::Context::withTimeout(base::Context(), 10s);
    char buffer[16];

    auto conn = base::TcpConnection::dial(ctx, "localhost", std::to_string(port), 1s);
    ASSERT_TRUE(conn.has_value()) << conn.error().text();
    (*conn)->setDeadline(base::TcpConnection::Clock::now() + 100ms);
    auto read = (*conn)->read(buffer, sizeof buffer);
    EXPECT_TRUE(is(read.error(), base::DeadlineExceeded));

    auto other = base::TcpConnection::dial(ctx, "127.0.0.1", std::to_string(port), 1s);
    ASSERT_TRUE(other.has_value());
    base::TcpConnection* raw = other->get();
    std::thread closer([raw] {
        std::this_thread::sleep_for(50ms);
        raw->close();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE((*other)->read(buffer, sizeof buffer).has_value());
    // The silent server never answers: a read that the close did not end would wait for good.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    closer.join();
    conn->reset();
    other->reset();
    silent.stop();
    t.join();
}

}  // namespace
