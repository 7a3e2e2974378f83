// Browser login: key, code and address; the poll with its expiry rules, pending answers and success.
#include "tessra/login.h"

#include <gtest/gtest.h>

#include <set>

#include "base/url.h"
#include "service_fixture.h"

namespace {

// Whether `s` is `length` lower-case hexadecimal digits.
bool isLowerHex(const std::string& s, std::size_t length) {
    // The size test is needed because find_first_not_of also returns npos for an empty string.
    return s.size() == length && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

using namespace std::chrono_literals;
using tessra::ErrLoginPending;
using tessra::PendingLogin;

// Runs in both modes because the servers come from the settings: the address is built on the web
// server, while the login keeps the API server it will poll.
TEST(LoginTest, NewPendingMakesAFreshKeyCodeAndAddress) {
    struct Case {
        bool developerMode;
    };
    for (Case c : {Case{false}, Case{true}}) {
        tessra::Settings s{.DeveloperMode = c.developerMode};
        auto [api, web, files] = s.Servers();
        auto [p, address] = tessra::NewPending(s);
        // A second login from the same settings, to show that key and code are drawn anew and not
        // derived from the settings.
        auto [q, address2] = tessra::NewPending(s);
        EXPECT_TRUE(isLowerHex(p.Key, 32));
        EXPECT_TRUE(isLowerHex(p.Code, 128));
        EXPECT_EQ(address, web + "/remote-login-auth?code=" + p.Code + "&key=" + p.Key);
        EXPECT_EQ(p.Server, api);
        EXPECT_NE(p.Key, q.Key);
        EXPECT_NE(p.Code, q.Code);
        EXPECT_NE(address, address2);
    }
}

// Fixes both ends of the age calculation: pending() sets when the login began and pollingClient()
// sets what the client takes as the present, so expiry is tested without waiting.
class CompleteLoginTest : public tessra_test::ServiceTest {
protected:
    // A login started at `start` against the devservice, and a client whose clock reads `now`.
    PendingLogin pending(tessra::Client::Clock::time_point start) const {
        auto [p, address] = tessra::NewPending(tessra::Settings{}, start);
        // NewPending fills in the server of the settings. It has to be the devservice's address,
        // since a login made for a server other than the client's counts as expired and is not
        // polled.
        p.Server = service_.url();
        return p;
    }
    tessra::Client pollingClient(tessra::Client::Clock::time_point now) const {
        tessra::Client c = client("");
        // Captures the time by value, because the returned client calls this after the parameter
        // is gone.
        c.Now = [now] { return now; };
        return c;
    }
    // Read once per test, so an age such as t0_ + 601s is exact however long the test itself
    // takes.
    const tessra::Client::Clock::time_point t0_ = tessra::Client::Clock::now();
};

// The limit is inclusive: at 600 s the poll is still sent and answered as pending, at 601 s the
// login is over.
TEST_F(CompleteLoginTest, ExpiresAfterTenMinutes) {
    struct Case {
        std::chrono::seconds age;
        bool sent;
    };
    for (Case c : {Case{0s, true}, Case{599s, true}, Case{600s, true}, Case{601s, false}, Case{3600s, false}}) {
        SCOPED_TRACE(c.age.count());
        // Drops the previous case's requests, so that the count below is 0 or 1 for this case
        // alone.
        service_.clearRequests();
        auto r = pollingClient(t0_ + c.age).CompleteLogin(ctx_, pending(t0_));
        ASSERT_FALSE(r.has_value());
        // The count shows that an expired login is turned away before a request is made, not after
        // an answer.
        EXPECT_EQ(count("/auth/remote-login"), c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_TRUE(base::is(r.error(), ErrLoginPending)) << r.error().text();
        } else {
            EXPECT_EQ(r.error().text(), "授权已过期，请重新发起网页授权");
            EXPECT_FALSE(base::is(r.error(), ErrLoginPending));
        }
    }
}

// Client and login share the time t0_, so the age is zero and only the differing servers can end
// the login. The server from NewPending is left in place here for that reason.
TEST_F(CompleteLoginTest, ModeSwitchExpiresTheLogin) {
    auto [p, address] = tessra::NewPending(tessra::Settings{.DeveloperMode = false}, t0_);
    tessra::Client dev = tessra::NewClient(tessra::Settings{.DeveloperMode = true}, {});
    dev.Now = [this] { return t0_; };
    auto r = dev.CompleteLogin(ctx_, p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "授权已过期，请重新发起网页授权");
    EXPECT_EQ(count("/auth/remote-login"), 0);
}

// Success needs both a token and a user with a non-empty id. An answer lacking either, or a
// connection closed without one, means the caller may poll again; HTTP errors such as 500 and 401
// end with their own text.
TEST_F(CompleteLoginTest, AnswersThatMeanNotYetAndRealFailures) {
    struct Case {
        std::string name;
        devservice::Fault fault;
        bool pending;
        std::string text;  // for real failures
    };
    const std::vector<Case> cases = {
        {"empty 200", {.emptyOk = true}, true, ""},
        {"closed connection", {.closeConnection = true}, true, ""},
        {"empty object", {.status = 200, .body = "{}"}, true, ""},
        {"token without userInfo", {.status = 200, .body = R"({"token":"tk-1"})"}, true, ""},
        {"token with empty user id", {.status = 200, .body = R"({"token":"tk-1","userInfo":{"id":""}})"}, true, ""},
        {"user without token", {.status = 200, .body = R"({"userInfo":{"id":"u1"}})"}, true, ""},
        {"server error", {.status = 500}, false, "服务请求失败（500）"},
        {"unauthorised", {.status = 401}, false, "登录已失效，请重新登录"},
    };
    // Takes a copy of the case because the fault's path is filled in below and the table is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the fault of the case before, which could otherwise answer this poll.
        service_.clearFaults();
        c.fault.path = "/auth/remote-login";
        service_.addFault(c.fault);
        auto r = pollingClient(t0_ + 10s).CompleteLogin(ctx_, pending(t0_));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(base::is(r.error(), ErrLoginPending), c.pending) << r.error().text();
        if (!c.pending) {
            EXPECT_EQ(r.error().text(), c.text);
        }
    }
    // Malformed JSON is a decoding error, not "pending".
    service_.clearFaults();
    // The body breaks off inside the token's string, so it can't be parsed.
    service_.addFault({.path = "/auth/remote-login", .status = 200, .body = R"({"token":"tk-)"});
    auto bad = pollingClient(t0_).CompleteLogin(ctx_, pending(t0_));
    ASSERT_FALSE(bad.has_value());
    EXPECT_FALSE(base::is(bad.error(), ErrLoginPending));
    // The error must not quote the body, since the part that did arrive may hold the beginning of
    // a token.
    EXPECT_EQ(bad.error().text().find("tk-"), std::string::npos);
}

TEST_F(CompleteLoginTest, SuccessSetsTheServerToTheClientsBase) {
    // The answer's own "server" is ignored.
    service_.addFault({.path = "/auth/remote-login", .status = 200,
                       .body = R"({"token":"tk-9","userInfo":{"id":"u7","name":"N"},"server":"https://elsewhere.example"})"});
    auto r = pollingClient(t0_).CompleteLogin(ctx_, pending(t0_));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->Token, "tk-9");
    EXPECT_EQ(r->User.ID, "u7");
    // Later requests go to the server that was polled, so an answer can't redirect the session to
    // another host.
    EXPECT_EQ(r->Server, service_.url());
}

// The whole browser round: the login page, its approve button, the poll and the token at work.
TEST_F(CompleteLoginTest, ApprovedInTheBrowserPage) {
    std::vector<std::string> log;
    // The lines are kept for the search for secrets at the end. The logger refers to the local
    // log, so it is removed again before the test returns.
    service_.setLogger([&log](const std::string& line) { log.push_back(line); });
    testing::internal::CaptureStdout();

    auto [p, address] = tessra::NewPending(tessra::Settings{}, t0_);
    p.Server = service_.url();
    auto url = base::parseUrl(address);
    ASSERT_TRUE(url.has_value());
    auto webPort = service_.startWeb();  // the web site's own base, as in developer mode
    ASSERT_TRUE(webPort.has_value());
    std::string site = "http://127.0.0.1:" + std::to_string(*webPort);
    // Only the query of the address is reused: its host is that of the settings, while the page
    // has to be opened on the local web port.
    std::string page = site + "/remote-login-auth?" + url->rawQuery;
    base::http::Client browser(10s);

    // A poll before the approval is pending and does not use up the login, as the same key and
    // code succeed further down.
    auto notYet = pollingClient(t0_).CompleteLogin(ctx_, p);
    ASSERT_FALSE(notYet.has_value());
    EXPECT_TRUE(base::is(notYet.error(), ErrLoginPending));

    auto shown = browser.send(ctx_, {.url = page}, 1 << 20);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->status, 200);
    EXPECT_NE(shown->body.find("允许"), std::string::npos);
    EXPECT_NE(shown->body.find("拒绝"), std::string::npos);

    // Approves as u2, not the u1 that AutoApprove yields, so the id checked later proves that the
    // form's choice was used.
    std::string form = "key=" + p.Key + "&code=" + p.Code + "&user=u2&action=approve";
    auto approved = browser.send(ctx_, {.method = "POST", .url = site + "/remote-login-auth",
                                        .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                        .body = base::http::Body::text(form)}, 1 << 20);
    ASSERT_TRUE(approved.has_value());
    EXPECT_EQ(approved->status, 200);

    // A wrong code does not collect the approval.
    PendingLogin wrong = p;
    // Changes the first digit to another valid one, for example 3 to a, or a to b, so the code is
    // wrong but still well formed.
    wrong.Code[0] = wrong.Code[0] == 'a' ? 'b' : 'a';
    auto refused = pollingClient(t0_).CompleteLogin(ctx_, wrong);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(base::is(refused.error(), ErrLoginPending));

    // The approval is still there after the poll with the wrong code, and 30 s is well within the
    // time limit.
    auto done = pollingClient(t0_ + 30s).CompleteLogin(ctx_, p);
    ASSERT_TRUE(done.has_value()) << done.error().text();
    EXPECT_EQ(done->User.ID, "u2");
    EXPECT_EQ(done->Server, service_.url());
    ASSERT_FALSE(done->Token.empty());

    tessra::User me;
    // Uses the new token on a real request, which shows that the service accepts it and ties it to
    // the approved user.
    ASSERT_TRUE(client(done->Token).request(ctx_, "GET", "/auth/user-info", nullptr, me).has_value());
    EXPECT_EQ(me.Name, "李四");

    // Failures with the token and the login secrets in play.
    std::vector<std::string> errors;
    service_.addFault({.path = "/auth/user-info", .status = 401});
    errors.push_back(client(done->Token).request(ctx_, "GET", "/auth/user-info", nullptr, me).error().text());
    service_.clearFaults();
    // The JSON string is never closed, so decoding fails on a body that contains the real token.
    service_.addFault({.path = "/auth/remote-login", .status = 200, .body = "{\"token\":\"" + done->Token});
    errors.push_back(pollingClient(t0_).CompleteLogin(ctx_, p).error().text());
    service_.clearFaults();
    // At 700 s the login is past its 600 s, which adds the expiry message to the collected errors.
    errors.push_back(pollingClient(t0_ + 700s).CompleteLogin(ctx_, p).error().text());

    std::string out = testing::internal::GetCapturedStdout();
    // Neither the key, the code nor the token may appear in the captured output, the service's log
    // or the three error texts.
    for (const std::string& secret : {p.Key, p.Code, done->Token}) {
        EXPECT_EQ(out.find(secret), std::string::npos);
        for (const auto& line : log) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        for (const auto& e : errors) EXPECT_EQ(e.find(secret), std::string::npos) << e;
    }
    // With an empty log the search above would pass without having looked at anything.
    EXPECT_FALSE(log.empty());
    service_.setLogger(nullptr);
}

// The page's deny button: the next poll is refused once, later polls are pending again.
TEST_F(CompleteLoginTest, DeniedInTheBrowserPage) {
    auto [p, address] = tessra::NewPending(tessra::Settings{}, t0_);
    p.Server = service_.url();
    std::string form = "key=" + p.Key + "&code=" + p.Code + "&action=deny";
    auto denied = base::http::Client(10s).send(ctx_, {.method = "POST", .url = service_.url() + "/remote-login-auth",
                                                       .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                                       .body = base::http::Body::text(form)}, 1 << 20);
    ASSERT_TRUE(denied.has_value());
    EXPECT_EQ(denied->status, 200);
    auto refused = pollingClient(t0_).CompleteLogin(ctx_, p);
    ASSERT_FALSE(refused.has_value());
    // A denial has its own text, so the caller can tell it from an answer that is still to come.
    EXPECT_EQ(refused.error().text(), "没有操作权限");
    auto again = pollingClient(t0_).CompleteLogin(ctx_, p);
    ASSERT_FALSE(again.has_value());
    EXPECT_TRUE(base::is(again.error(), ErrLoginPending));
}

// No page is opened and no form is sent: with this switch on, the first poll already returns a
// login, for u1.
TEST_F(CompleteLoginTest, AutoApprove) {
    service_.setAutoApprove(true);
    auto r = pollingClient(t0_).CompleteLogin(ctx_, pending(t0_));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->User.ID, "u1");
}

}  // namespace
