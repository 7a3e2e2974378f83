// The service client against the devservice over loopback HTTP.
#include "tessra/client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "service_fixture.h"
#include "support/cancellation.h"
#include "support/loopback.h"
#include "tessra/login.h"

namespace {

using namespace std::chrono_literals;
using tessra::HTTPError;
using tessra::Item;

// A fault added to the service stays in force for later requests to its path until clearFaults,
// and requests pile up in one log. Tests that loop over cases therefore reset both before they
// count or add anything.
class ClientTest : public tessra_test::ServiceTest {};

TEST_F(ClientTest, NewClientTakesTheBasesOfTheMode) {
    for (bool dev : {false, true}) {
        tessra::Settings s{.DeveloperMode = dev};
        tessra::Client c = tessra::NewClient(s, tessra::Auth{.Token = "x"});
        // Servers() returns the bases by position, API first, then web, then files. The
        // std::get<0> and std::get<1> checks below rely on that same order.
        auto [api, web, files] = s.Servers();
        EXPECT_EQ(c.APIURL, api);
        EXPECT_EQ(c.WebURL, web);
        EXPECT_EQ(c.FSURL, files);
        EXPECT_EQ(c.Auth.Token, "x");
        EXPECT_EQ(c.HTTP.timeout(), 120s);
        // Request paths in these tests begin with a slash, so a base that also ended in one would
        // give a double slash when the two are joined. back() needs a non-empty string, so this
        // loop also presumes that no base is empty.
        for (const std::string& u : {api, web, files}) EXPECT_NE(u.back(), '/');
    }
    EXPECT_EQ(std::get<0>(tessra::Settings{.DeveloperMode = true}.Servers()), "http://localhost:3000");
    EXPECT_EQ(std::get<1>(tessra::Settings{.DeveloperMode = true}.Servers()), "http://localhost:8899");
}

TEST_F(ClientTest, HeadersOfARequest) {
    const std::string project = "a1000000-0000-4000-8000-000000000001", folder = "f1000000-0000-4000-8000-000000000001";
    struct Case {
        std::string name;
        std::string token;
        std::string method;
        std::string path;
        nlohmann::json body;
        // nullopt means the header is absent altogether, which is not the same as a header with an
        // empty value.
        std::optional<std::string> authorization;
        std::string sentBody;  // the body as it went out: keys in order
        std::string answerID;  // empty: refused with 401
    };
    // nlohmann::json keeps object keys sorted, so the map written as projectId, lv, id leaves as
    // id, lv, projectId. A nullptr body is the JSON value null and goes out as the four characters
    // "null", even on a GET.
    const std::vector<Case> cases = {
        {"signed out GET", "", "GET", "/auth/user-info", nullptr, std::nullopt, "null", ""},
        {"signed in GET", token_, "GET", "/auth/user-info", nullptr, "Bearer " + token_, "null", "u1"},
        {"signed in POST with a map", token_, "POST", "/anynode/get", {{"projectId", project}, {"lv", "base"}, {"id", folder}},
         "Bearer " + token_, R"({"id":")" + folder + R"(","lv":"base","projectId":")" + project + R"("})", folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log spans the whole test, so without this reset the second case would find two
        // requests and fail the size check.
        service_.clearRequests();
        nlohmann::json answer;
        auto r = client(c.token).request(ctx_, c.method, c.path, c.body, answer);
        auto sent = service_.requests();
        // This has to be an ASSERT: the lines below index sent[0], which is undefined on an empty
        // vector.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, c.method);
        EXPECT_EQ(sent[0].contentType, "application/json");
        EXPECT_EQ(sent[0].authorization, c.authorization);
        EXPECT_EQ(sent[0].body, c.sentBody);
        if (c.answerID.empty()) {
            ASSERT_FALSE(r.has_value());
            ASSERT_NE(r.error().as<HTTPError>(), nullptr);
            EXPECT_EQ(r.error().as<HTTPError>()->Status, 401);
        } else {
            ASSERT_TRUE(r.has_value()) << r.error().text();
            EXPECT_EQ(answer["id"], c.answerID);
        }
    }
}

// The exact bytes of one request, from a bare loopback server.
TEST(ClientWireTest, GetSendsTheBodyNull) {
    // Declared before the server because its handler writes here by reference. Locals are
    // destroyed in reverse order, so the string outlives the server.
    std::string received;
    testsupport::LoopbackServer server([&](devservice::Connection& conn) {
        received = testsupport::readRequest(conn);
        conn.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    });
    // The Auth has no token, which is what the check for a missing Authorization header below
    // depends on.
    tessra::Client c = tessra::NewClient({}, {});
    c.APIURL = server.url();
    tessra::User user;
    auto r = c.request(base::Context(), "GET", "/auth/user-info", nullptr, user);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // rfind with position 0 can match only at the start, so this is a prefix test. The same idiom
    // checks the start of error texts further down.
    EXPECT_EQ(received.rfind("GET /auth/user-info HTTP/1.1\r\n", 0), 0u) << received;
    // The two extra characters keep the line break that ends the last header. Each header can then
    // be searched for as a whole line between two line breaks, even if it comes last.
    auto head = received.substr(0, received.find("\r\n\r\n") + 2);
    EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << head;
    // Four is the length of "null", the body that is checked after the blank line below.
    EXPECT_NE(head.find("\r\nContent-Length: 4\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
    EXPECT_EQ(received.substr(received.find("\r\n\r\n") + 4), "null");
}

TEST_F(ClientTest, StatusesOutsideSuccessAreHTTPErrors) {
    struct Case {
        int status;
        std::string text;
    };
    // 401 and 403 have texts of their own, and the other statuses share one text with the number
    // in brackets. 199 lies just below the success range, and 301 and 302 show that a redirect is
    // reported as an error too.
    const std::vector<Case> cases = {
        {401, "登录已失效，请重新登录"}, {403, "没有操作权限"}, {302, "服务请求失败（302）"},
        {301, "服务请求失败（301）"}, {404, "服务请求失败（404）"}, {500, "服务请求失败（500）"}, {199, "服务请求失败（199）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The fault of the previous case would otherwise still be registered for the same path
        // next to the new one.
        service_.clearFaults();
        service_.clearRequests();
        service_.addFault({.path = "/anynode/get", .status = c.status});
        // Both forms of request must judge the status, with a record to fill and without one. The
        // single fault above answers both calls.
        for (bool withResult : {true, false}) {
            Item item;
            auto r = withResult ? client(token_).request(ctx_, "POST", "/anynode/get", {{"id", "f1000000-0000-4000-8000-000000000001"}}, item)
                                : client(token_).request(ctx_, "POST", "/anynode/get", {{"id", "f1000000-0000-4000-8000-000000000001"}});
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().text(), c.text);
            ASSERT_NE(r.error().as<HTTPError>(), nullptr);
            EXPECT_EQ(r.error().as<HTTPError>()->Status, c.status);
        }
        // A redirect is not followed: its target ("/auth/user-info") was never asked for.
        EXPECT_EQ(count("/auth/user-info"), 0);
    }
}

TEST_F(ClientTest, EmptySuccessFailsOnlyWhenAResultIsExpected) {
    service_.addFault({.path = "/anynode/get", .emptyOk = true});
    Item item;
    auto withResult = client(token_).request(ctx_, "POST", "/anynode/get", {{"id", "f1000000-0000-4000-8000-000000000001"}}, item);
    ASSERT_FALSE(withResult.has_value());
    // The status was a success, so the failure comes from decoding: the body ended before any JSON
    // value. That is why the error carries EndOfStream and no HTTPError.
    EXPECT_TRUE(base::is(withResult.error(), base::http::EndOfStream));
    EXPECT_EQ(withResult.error().as<HTTPError>(), nullptr);
    // The same empty answer passes here because there is no record to decode into.
    EXPECT_TRUE(client(token_).request(ctx_, "POST", "/anynode/get", {{"id", "f1000000-0000-4000-8000-000000000001"}}).has_value());
}

TEST_F(ClientTest, DecodesIntoTheGivenRecord) {
    struct Case {
        std::string body;
        bool ok;
        Item want;
    };
    // Each field that a case can touch starts with a recognisable value, so a kept field can be
    // told from an overwritten or reset one.
    const Item before{.Icon = "keep", .ID = "old", .Name = "old", .Role = 5, .IsDir = false, .ProjectID = "old"};
    // Decoding merges into the record: absent keys keep their old value, unknown keys are ignored,
    // and null resets Role to unset. Bytes after the first complete value do not matter. A failure
    // changes nothing: in the truncated case the id "f9" can already be read, yet ID must still be
    // "old".
    const std::vector<Case> cases = {
        {R"({"id":"f9","name":"N","isDir":true,"projectId":"p","role":33,"extra":{"a":1}})", true,
         {.Icon = "keep", .ID = "f9", .Name = "N", .Role = 33, .IsDir = true, .ProjectID = "p"}},
        {R"({"id":"f9","role":null})", true, {.Icon = "keep", .ID = "f9", .Name = "old", .IsDir = false, .ProjectID = "old"}},
        {R"({"id":"f9"} trailing bytes)", true, {.Icon = "keep", .ID = "f9", .Name = "old", .Role = 5, .ProjectID = "old"}},
        {R"({"id":7})", false, before},
        {R"({"id":"f9")", false, before},
        {R"([1,2])", false, before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        service_.clearFaults();
        service_.addFault({.path = "/anynode/get", .status = 200, .body = c.body});
        // A fresh copy for each case, so that one case's result is not the next one's starting
        // point.
        Item item = before;
        auto r = client(token_).request(ctx_, "POST", "/anynode/get", nullptr, item);
        EXPECT_EQ(r.has_value(), c.ok);
        EXPECT_EQ(item, c.want);
    }
}

TEST_F(ClientTest, TransportFailuresKeepTheirCause) {
    // A closed connection.
    service_.addFault({.path = "/auth/user-info", .closeConnection = true});
    tessra::User user;
    auto closed = client(token_).request(ctx_, "GET", "/auth/user-info", nullptr, user);
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().text().rfind("无法连接Tessra服务：", 0), 0u) << closed.error().text();
    // An empty success carries the same cause, but without the connection text in front. Callers
    // can thus find the cause with base::is whatever the message says.
    EXPECT_TRUE(base::is(closed.error(), base::http::EndOfStream));
    service_.clearFaults();

    // Nobody listening.
    tessra::Client c = client(token_);
    // The port is one that nothing listens on, so the failure happens on connecting, before any
    // request is sent.
    c.APIURL = "http://127.0.0.1:" + std::to_string(testsupport::unusedPort());
    auto refused = c.request(ctx_, "GET", "/auth/user-info");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text().rfind("无法连接Tessra服务：", 0), 0u);

}

// A call, a list and a login poll held up by the service all end at once when cancelled; the call's
// error still reads as a failed connection.
TEST_F(ClientTest, CancellingCallsListsAndPollsInFlight) {
    for (const char* path : {"/auth/user-info", "/team/user-teams", "/auth/remote-login"}) service_.addFault({.path = path, .delay = 3s});
    // Builds a predicate that turns true once the service has logged a request for the path, so a
    // call can be known to be in flight. The inner lambda copies path because it outlives the call
    // that creates it.
    auto arrived = [this](const char* path) { return [this, path] { return count(path) > 0; }; };
    // The operation must use the context it is handed and not ctx_, or the cancellation would
    // never reach the request and it would sit out the delay of three seconds.
    auto call = testsupport::expectPromptCancellation(
        [&](const base::Context& ctx) {
            tessra::User user;
            return client(token_).request(ctx, "GET", "/auth/user-info", nullptr, user);
        },
        arrived("/auth/user-info"));
    ASSERT_FALSE(call.has_value());
    EXPECT_EQ(call.error().text().rfind("无法连接Tessra服务：", 0), 0u);
    testsupport::expectPromptCancellation([&](const base::Context& ctx) { return client(token_).List(ctx, "/team/user-teams"); },
                                          arrived("/team/user-teams"));
    auto [pending, address] = tessra::NewPending(tessra::Settings{});
    // Points the poll at the loopback service, where the delayed answer for the login path is
    // waiting.
    pending.Server = service_.url();
    testsupport::expectPromptCancellation([&](const base::Context& ctx) { return client("").CompleteLogin(ctx, pending); },
                                          arrived("/auth/remote-login"));
}

// The boundary lies between 32 and 33: 32 is not writable, 33 is. An item without a role counts as
// writable, so unset must not be treated like 0, which is not.
TEST(ItemTest, WritableByRole) {
    const std::vector<std::pair<std::optional<int>, bool>> cases = {
        {std::nullopt, true}, {33, true}, {64, true}, {32, false}, {0, false}, {-1, false}};
    for (const auto& [role, writable] : cases) {
        EXPECT_EQ(Item{.Role = role}.Writable(), writable) << (role ? std::to_string(*role) : "none");
    }
}

// Lists: the stop rules in their order, the paging keys, the page cap.
class ListTest : public tessra_test::ServiceTest {};

// A page with fewer than 100 entries ends the list whatever the paging keys say. After a full page
// hasMore false ends it, and so does a total that has been reached, even with hasMore true. If
// neither key is present, the next page is asked for.
TEST_F(ListTest, StopRulesInOrder) {
    struct Case {
        std::string name;
        int teams;  // generated, besides the seeded team t1 (visible to u1)
        devservice::ListShape shape;
        int requests;
        std::size_t entries;
    };
    // With 99 generated teams plus t1 there are exactly 100, so without keys a second, empty page
    // is needed to see the end: 2 requests, 100 entries. With 300 teams and a total of 150, 100
    // entries are too few and 200 are enough. The list stops after 2 requests and keeps all 200,
    // not cut down to 150.
    const std::vector<Case> cases = {
        {"exactly a page, no paging keys", 99, {.omitHasMore = true, .omitTotal = true}, 2, 100},
        {"full page, hasMore true but total reached", 99, {.hasMore = true, .total = 100}, 1, 100},
        {"short page ends even with hasMore true", 49, {.hasMore = true, .total = 1000}, 1, 50},
        {"hasMore false comes before total", 99, {.hasMore = false, .total = 1000}, 1, 100},
        {"total reached on the second page", 299, {.omitHasMore = true, .total = 150}, 2, 200},
        {"three pages by their sizes", 249, {.omitHasMore = true, .omitTotal = true}, 3, 250},
        {"real paging keys", 249, {}, 3, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own number of teams, so it gets its own service instead of the
        // fixture's.
        devservice::Service svc;
        ASSERT_TRUE(svc.seed(nlohmann::json::parse(tessra_test::seedJSON)).has_value());
        // The second seed adds to the first, which is why the expected counts are one higher than
        // the number generated.
        ASSERT_TRUE(svc.seed(nlohmann::json{{"generate", {{"teams", c.teams}}}}).has_value());
        ASSERT_TRUE(svc.start().has_value());
        svc.setListShape("/team/user-teams", c.shape);
        // The token has to come from this service, as it is the one that will check it. client()
        // sets up the rest, and the next line redirects the base.
        tessra::Client cl = client(svc.issueToken("u1"));
        cl.APIURL = svc.url();
        auto list = cl.List(ctx_, "/team/user-teams");
        ASSERT_TRUE(list.has_value()) << list.error().text();
        EXPECT_EQ(list->size(), c.entries);
        auto sent = svc.requests();
        ASSERT_EQ(static_cast<int>(sent.size()), c.requests);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            auto body = nlohmann::json::parse(sent[i].body);
            // Page indexes start at 0 and rise by one. Both sides are compared as parsed JSON, so
            // key order plays no part here.
            EXPECT_EQ(body, (nlohmann::json{{"pageIndex", i}, {"limit", 100}, {"sort", "name"}}));
        }
        // Runs over the joined list, so the order is also checked across the page boundaries, such
        // as entries 99 and 100.
        for (std::size_t i = 1; i < list->size(); ++i) EXPECT_LE((*list)[i - 1].Name, (*list)[i].Name);
    }
}

TEST_F(ListTest, CallersPagingKeysAreOverwritten) {
    // limit, pageIndex and sort belong to the paging loop: 5, 7 and "id" are replaced by 100, 0
    // and "name", while teamId passes through. Had the caller's pageIndex been kept, the list
    // would have started at page 7 and missed both projects.
    auto list = client(token_).List(ctx_, "/project/team-projects",
                                    {{"teamId", "t1"}, {"limit", 5}, {"pageIndex", 7}, {"sort", "id"}});
    ASSERT_TRUE(list.has_value()) << list.error().text();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].Name, "后台");  // sorted by name
    EXPECT_FALSE((*list)[0].Writable());
    EXPECT_TRUE((*list)[1].Writable());
    auto sent = service_.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sent[0].body),
              (nlohmann::json{{"teamId", "t1"}, {"limit", 100}, {"pageIndex", 0}, {"sort", "name"}}));
}

TEST_F(ListTest, FoldersOfTheTopLevelAndBelow) {
    // A null id asks for the top level of the project, while a folder's id, as in the second call,
    // asks for what lies below it.
    auto top = client(token_).List(ctx_, "/anynode/list", {{"projectId", "a1000000-0000-4000-8000-000000000001"}, {"id", nullptr}, {"type", "dir"}, {"lv", "mini"}});
    ASSERT_TRUE(top.has_value()) << top.error().text();
    ASSERT_EQ(top->size(), 2u);
    EXPECT_EQ((*top)[0].Name, "[default-unorganizedDir]");
    EXPECT_EQ((*top)[1].ID, "f1000000-0000-4000-8000-000000000001");
    EXPECT_TRUE((*top)[1].IsDir);
    EXPECT_EQ((*top)[1].ProjectID, "a1000000-0000-4000-8000-000000000001");
    auto below = client(token_).List(ctx_, "/anynode/list", {{"projectId", "a1000000-0000-4000-8000-000000000001"}, {"id", "f1000000-0000-4000-8000-000000000001"}, {"type", "dir"}, {"lv", "mini"}});
    ASSERT_TRUE(below.has_value()) << below.error().text();
    // A folder without subfolders gives a successful, empty list, not an error.
    EXPECT_TRUE(below->empty());
}

TEST_F(ListTest, MalformedAndEndlessLists) {
    service_.setListShape("/team/user-teams", {.omitList = true});
    auto missing = client(token_).List(ctx_, "/team/user-teams");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "服务返回的列表格式不正确");

    // The failed call above is in the log as well and would make the count below 1001.
    service_.clearRequests();
    service_.setListShape("/team/user-teams", {.hasMore = true, .endless = true});
    auto endless = client(token_).List(ctx_, "/team/user-teams");
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error().text(), "列表过大");
    auto sent = service_.requests();
    // The page cap is 1000. Indexes start at 0, so the last page asked for is 999, and reaching
    // the cap is an error instead of a shortened list.
    ASSERT_EQ(sent.size(), 1000u);
    EXPECT_EQ(nlohmann::json::parse(sent.back().body)["pageIndex"], 999);

    // Pages far larger than asked for: the entries of one list are capped as a whole (1000 pages of 100).
    service_.clearListShapes();
    std::string page = R"({"hasMore":true,"list":[)";
    // The loop includes its upper bound, so the page holds 100,001 entries, one more than the cap
    // of 100,000. The first entry gets no comma in front.
    for (int i = 0; i <= 100'000; ++i) page += (i > 0 ? "," : "") + std::string(R"({"id":"x"})");
    service_.addFault({.path = "/team/user-teams", .status = 200, .body = page + "]}"});
    auto huge = client(token_).List(ctx_, "/team/user-teams");
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().text(), "列表过大");
    service_.clearFaults();

    // 50 pages of 100 teams with names of 100 KB each: the answers of a list are capped as a whole, and
    // the pages after the cap are not asked for.
    service_.clearRequests();
    std::string fat = R"({"hasMore":true,"list":[)";
    // Doubled braces are fmt's escape for literal ones. A page comes to about 10 MB but has just
    // 100 entries, so neither the page cap nor the entry cap can be what stops this list.
    for (int i = 0; i < 100; ++i) fat += fmt::format(R"({}{{"id":"t{}","name":"{}"}})", i > 0 ? "," : "", i, std::string(100'000, 'n'));
    service_.addFault({.path = "/team/user-teams", .status = 200, .body = fat + "]}", .times = 50});
    auto fatPages = client(token_).List(ctx_, "/team/user-teams");
    ASSERT_FALSE(fatPages.has_value());
    EXPECT_EQ(fatPages.error().text(), "列表过大");
    // At most four requests, roughly 40 MB of answers, although the fault would serve 50 pages.
    // The size must therefore be checked while paging and not after the last page.
    EXPECT_LT(service_.requests().size(), 5u);
    service_.clearFaults();

    // An error from a page request comes out of List unchanged, with the same text that a single
    // call gives for 403.
    service_.addFault({.path = "/team/user-teams", .status = 403});
    auto denied = client(token_).List(ctx_, "/team/user-teams");
    ASSERT_FALSE(denied.has_value());
    EXPECT_EQ(denied.error().text(), "没有操作权限");
}

}  // namespace
