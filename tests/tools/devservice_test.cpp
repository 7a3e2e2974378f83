// devservice refuses what the service refuses: wrong methods, bodies with missing or unknown keys,
// ids that name nothing, incomplete nodes, and object-storage PUTs whose head differs from the ticket,
// the last from the head alone. Client tests are only as good as these refusals.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "base/http.h"
#include "base/crypto.h"
#include "base/url.h"
#include "devservice.h"
#include "store.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string project = "a1000000-0000-4000-8000-000000000001";
const std::string readOnlyProject = "a2000000-0000-4000-8000-000000000002";
const std::string folder = "f1000000-0000-4000-8000-000000000001";
// It has the same form as the ids above, so a call that uses it is refused with 404 for naming
// nothing, not with 400 for a malformed id.
const std::string unknownId = "e0000000-0000-4000-8000-00000000000e";

// GoogleTest builds a new fixture for each test, so each one has its own service, token and seed
// data, and nothing one test saves is seen by another.
class DevserviceTest : public ::testing::Test {
protected:
    // The data goes in before the service starts, and the token is issued for the seeded user u1.
    // That user holds 64 in the first project and 32 in the second; the second is the one for
    // which file tokens are refused with 403.
    void SetUp() override {
        json seed = {
            {"users", {{{"id", "u1"}, {"name", "张三"}, {"email", "z@example.com"}}}},
            {"teams", {{{"id", "t1"}, {"name", "设计组"}, {"members", {{"u1", 64}}}}}},
            {"projects", {{{"id", project}, {"teamId", "t1"}, {"name", "官网"}, {"members", {{"u1", 64}}}},
                          {{"id", readOnlyProject}, {"teamId", "t1"}, {"name", "只读"}, {"members", {{"u1", 32}}}}}},
            {"folders", {{{"id", folder}, {"projectId", project}, {"name", "首页"}}}},
        };
        ASSERT_TRUE(service_.seed(seed).has_value());
        ASSERT_TRUE(service_.start().has_value());
        token_ = service_.issueToken("u1");
    }

    // The body is sent with whatever method is given, GET included, and the token goes with each
    // request. A failed transfer is recorded as a test failure and gives an empty response, so the
    // caller carries on. The Client lives for one call only, yet ConnectionsAreKeptAlive counts
    // two connections for seven calls, so reuse does not hang on keeping a Client.
    base::http::Response call(const std::string& method, const std::string& path, const std::string& body,
                              base::http::Headers headers = {}) const {
        headers.emplace_back("Content-Type", "application/json");
        headers.emplace_back("Authorization", "Bearer " + token_);
        auto r = base::http::Client(10s).send(ctx_, {.method = method, .url = service_.url() + path, .headers = headers,
                                                     .body = base::http::Body::text(body)}, 1 << 20);
        EXPECT_TRUE(r.has_value()) << r.error().text();
        return r ? *r : base::http::Response{};
    }
    base::http::Response post(const std::string& path, const json& body) const { return call("POST", path, body.dump()); }

    // A complete node as the client saves it, in the project's unorganised folder.
    json node() {
        // The parent has to be a folder the service knows, so the default folder is asked for
        // first and its id goes into the node.
        auto folderAnswer = post("/anynode/use-default-node", {{"name", "[default-unorganizedDir]"}, {"lv", "base"}, {"projectId", project}});
        std::string parent = json::parse(folderAnswer.body)["id"];
        // Several values depend on each other, and IncompleteNodesAreRefused breaks them one at a
        // time: size is the sum of the files, 10 + 20 = 30; modif equals cmodif; meta.fileName
        // equals name; uploadUserId is the token's user. The id and key are fixed, so a second
        // save of this node meets the first one.
        return {{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"projectId", project}, {"parentId", parent}, {"name", "原型"},
                {"type", "webDir"}, {"isDir", false}, {"size", 30},
                {"files", {{"__overwrite__", true}, {"__dovo_html.zip", {{"url", "https://fs.example/a"}, {"size", 10}}},
                           {"big.png", {{"url", "https://fs.example/b"}, {"size", 20}}}}},
                {"preview", json::object()}, {"cmodif", 1700000000000}, {"modif", 1700000000000},
                {"key", "tessra-drop:5d41402a-bc4b-4a76-8b9d-3c2a1e0f9d8c"},
                {"meta", {{"ext", "axure-web"}, {"metaVer", 2}, {"uploadDate", "2023-11-14T22:13:20.5Z"}, {"uploadUserId", "u1"},
                          {"fileName", "原型"}}}};
    }

    devservice::Service service_;
    std::string token_;
    // The timeout is set once, when the fixture is built, and the calls share this context, so the
    // sixty seconds are for all of a test's calls together.
    base::Context ctx_ = base::Context::withTimeout(base::Context(), 60s);
};

// Adds the three keys that the team and project lists and the node list require. It works on its
// own copy, so a body passed in can be used again.
json paging(json body) {
    body["pageIndex"] = 0;
    body["limit"] = 100;
    body["sort"] = "name";
    return body;
}

// Tries the four other methods on each path. The body {} lacks keys that most of these calls
// require, so getting 405 and not 400 also shows that the method is checked before the body. The
// Allow header must name the one accepted method exactly.
TEST_F(DevserviceTest, EveryCallTakesItsOwnMethodOnly) {
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"/auth/user-info", "GET"},          {"/team/user-teams", "POST"},          {"/project/team-projects", "POST"},
        {"/anynode/get", "POST"},            {"/anynode/list", "POST"},             {"/anynode/use-default-node", "POST"},
        {"/auth/remote-login", "POST"},      {"/user/project-access", "POST"},      {"/project/check-project-size", "POST"},
        {"/fs/token", "POST"},               {"/anynode/set", "POST"},
    };
    for (const auto& [path, method] : calls) {
        for (const char* other : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
            if (method == other) continue;
            SCOPED_TRACE(path + " " + other);
            auto r = call(other, path, "{}");
            EXPECT_EQ(r.status, 405);
            EXPECT_EQ(r.header("Allow"), method);
            EXPECT_EQ(json::parse(r.body, nullptr, false).value("code", 0), 405) << r.body;
        }
    }
    EXPECT_EQ(call("POST", "/no/such/call", "{}").status, 404);
}

// Each body is the client's own with one thing wrong; the client's own is accepted.
TEST_F(DevserviceTest, BodiesAreCheckedKeyByKey) {
    const json get = {{"lv", "base"}, {"projectId", project}, {"id", folder}};
    const json defaultNode = {{"name", "[default-unorganizedDir]"}, {"lv", "base"}, {"projectId", project}};
    const json list = paging({{"projectId", project}, {"id", folder}, {"lv", "mini"}});
    const json fileReq = {{"md5", "1B2M2Y8AsgTpgAmY7PhCfg=="}, {"sha256", "GKot5hBsd81kMupNCXHaqbhv3huEbxAFMLnpcX2hniwn"}, {"size", 0},
                          {"type", "text/plain"}};
    const json token = {{"projectId", project}, {"storage", "oss"}, {"fileReqs", {fileReq}}};
    // without and with take the body by value and return the changed copy, so the client's own
    // bodies above stay whole for the rows that follow.
    auto without = [](json j, const char* key) {
        j.erase(key);
        return j;
    };
    auto with = [](json j, const char* key, json value) {
        j[key] = std::move(value);
        return j;
    };
    struct Case {
        std::string name, path;
        json body;
        int status;
    };
    // A body of the wrong shape gives 400, an id that names nothing 404, and a project without the
    // needed rights 403. Node get accepts only lv base here and the list only lv mini, so swapping
    // them is refused. A null id lists the top level, but leaving the id out is an error. The page
    // index 1 << 62 times the limit of 100 does not fit in 64 bits, so an offset worked out from
    // it would wrap around; it has to be refused.
    const std::vector<Case> cases = {
        {"user info with a body", "/auth/user-info", json::object(), 400},
        {"teams", "/team/user-teams", paging(json::object()), 200},
        {"teams without paging", "/team/user-teams", json::object(), 400},
        {"teams with a limit over 1000", "/team/user-teams", with(paging(json::object()), "limit", 1001), 400},
        {"teams with a page index beyond all lists", "/team/user-teams", with(paging(json::object()), "pageIndex", 1ull << 62), 400},
        {"teams sorted otherwise", "/team/user-teams", with(paging(json::object()), "sort", "id"), 400},
        {"teams with an unknown key", "/team/user-teams", with(paging(json::object()), "teamId", "t1"), 400},
        {"projects", "/project/team-projects", paging({{"teamId", "t1"}}), 200},
        {"projects without a team", "/project/team-projects", paging(json::object()), 400},
        {"projects of an unknown team", "/project/team-projects", paging({{"teamId", "t9"}}), 404},
        {"node get", "/anynode/get", get, 200},
        {"node get without lv", "/anynode/get", without(get, "lv"), 400},
        {"node get with lv mini", "/anynode/get", with(get, "lv", "mini"), 400},
        {"node get without project", "/anynode/get", without(get, "projectId"), 400},
        {"node get with an unknown key", "/anynode/get", with(get, "type", "dir"), 400},
        {"node get of an unknown project", "/anynode/get", with(get, "projectId", unknownId), 404},
        {"node get of an unknown folder", "/anynode/get", with(get, "id", unknownId), 404},
        {"list", "/anynode/list", list, 200},
        {"list of folders", "/anynode/list", with(list, "type", "dir"), 200},
        {"list of the top level", "/anynode/list", with(list, "id", nullptr), 200},
        {"list without lv", "/anynode/list", without(list, "lv"), 400},
        {"list with lv base", "/anynode/list", with(list, "lv", "base"), 400},
        {"list without id", "/anynode/list", without(list, "id"), 400},
        {"list of other types", "/anynode/list", with(list, "type", "file"), 400},
        {"list of an unknown project", "/anynode/list", with(list, "projectId", unknownId), 404},
        {"list of an unknown folder", "/anynode/list", with(list, "id", unknownId), 404},
        {"default node", "/anynode/use-default-node", defaultNode, 200},
        {"default node without name", "/anynode/use-default-node", without(defaultNode, "name"), 400},
        {"default node of another name", "/anynode/use-default-node", with(defaultNode, "name", "未整理"), 400},
        {"default node without lv", "/anynode/use-default-node", without(defaultNode, "lv"), 400},
        {"default node of an unknown project", "/anynode/use-default-node", with(defaultNode, "projectId", unknownId), 404},
        {"project access", "/user/project-access", {{"projectIds", {project}}}, 200},
        {"project access of no project", "/user/project-access", {{"projectIds", json::array()}}, 400},
        {"project access of one id", "/user/project-access", {{"projectId", project}}, 400},
        {"size check", "/project/check-project-size", {{"projectId", project}}, 200},
        {"size check with an unknown key", "/project/check-project-size", {{"projectId", project}, {"teamId", "t1"}}, 400},
        {"size check of an unknown project", "/project/check-project-size", {{"projectId", unknownId}}, 404},
        {"file token", "/fs/token", token, 200},
        {"file token without storage", "/fs/token", without(token, "storage"), 400},
        {"file token of another storage", "/fs/token", with(token, "storage", "s3"), 400},
        {"file token without type", "/fs/token", with(token, "fileReqs", {without(fileReq, "type")}), 400},
        {"file token with a hex md5", "/fs/token", with(token, "fileReqs", {with(fileReq, "md5", "d41d8cd98f00b204e9800998ecf8427e")}), 400},
        {"file token with a negative size", "/fs/token", with(token, "fileReqs", {with(fileReq, "size", -1)}), 400},
        {"file token of an unknown project", "/fs/token", with(token, "projectId", unknownId), 404},
        {"file token of a read-only project", "/fs/token", with(token, "projectId", readOnlyProject), 403},
        {"login poll with an unknown key", "/auth/remote-login", {{"key", std::string(32, 'a')}, {"code", std::string(128, 'b')}, {"x", 1}}, 400},
        {"login poll without code", "/auth/remote-login", {{"key", std::string(32, 'a')}}, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // User info is the one GET among these calls. Its row sends {}, which counts as a body and
        // is refused, while the text null used in ConnectionsAreKeptAlive is accepted.
        auto r = c.path == "/auth/user-info" ? call("GET", c.path, c.body.dump()) : post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        // A refusal repeats its status as code in the JSON body, and both have to agree.
        if (c.status != 200) {
            EXPECT_EQ(json::parse(r.body, nullptr, false).value("code", 0), c.status) << r.body;
        }
    }
    // No default folder was made for the unknown project.
    EXPECT_EQ(post("/anynode/use-default-node", with(defaultNode, "projectId", unknownId)).status, 404);
}

TEST_F(DevserviceTest, IncompleteNodesAreRefused) {
    const json good = node();
    auto set = [&](const json& n, const std::string& uniqueBy = "key") {
        return post("/anynode/set", {{"projectId", project}, {"nodes", {n}}, {"uniqueBy", uniqueBy}});
    };
    // Takes away each top-level key of the good node in turn, so a key added to node() is tested
    // as required without a new row here.
    for (const auto& [key, value] : good.items()) {
        SCOPED_TRACE("without " + key);
        json n = good;
        n.erase(key);
        EXPECT_EQ(set(n).status, 400);
    }
    // Sets the value at a JSON pointer in a copy of the good node, adding the key if it is new, as
    // with /preview/x. A discarded value means that the key is to be removed; null could not serve
    // for that, because it is a value a node could hold.
    auto changed = [&](const json::json_pointer& at, json value) {
        json n = good;
        if (value.is_discarded()) n.at(at.parent_pointer()).erase(at.back());
        else n[at] = std::move(value);
        return n;
    };
    struct Case {
        std::string name;
        json node;
        int status;
    };
    // Each row but the last breaks one rule: the files add up to 30, so a size of 31 fails, and
    // modif may not be even one above cmodif. The date ending in .5Z is accepted, but .50Z and a
    // +08:00 offset are not. An unknown parent gives 404, since it is a lookup that fails and not
    // the form. The whole node comes last, to show that the refusals came from the changes.
    const std::vector<Case> cases = {
        {"an id that is no UUID", changed("/id"_json_pointer, "n1"), 400},
        {"a node of another project", changed("/projectId"_json_pointer, readOnlyProject), 400},
        {"a folder", changed("/isDir"_json_pointer, true), 400},
        {"another type", changed("/type"_json_pointer, "dir"), 400},
        {"an empty name", changed("/name"_json_pointer, ""), 400},
        {"a size that is not the files' sum", changed("/size"_json_pointer, 31), 400},
        {"files without __overwrite__", changed("/files/__overwrite__"_json_pointer, json(json::value_t::discarded)), 400},
        {"__overwrite__ false", changed("/files/__overwrite__"_json_pointer, false), 400},
        {"a file without size", changed("/files/big.png/size"_json_pointer, json(json::value_t::discarded)), 400},
        {"a preview with content", changed("/preview/x"_json_pointer, 1), 400},
        {"modif apart from cmodif", changed("/modif"_json_pointer, 1700000000001), 400},
        {"a key of another program", changed("/key"_json_pointer, "job-1"), 400},
        {"meta of another kind", changed("/meta/ext"_json_pointer, "axure"), 400},
        {"meta of version 1", changed("/meta/metaVer"_json_pointer, 1), 400},
        {"meta of another user", changed("/meta/uploadUserId"_json_pointer, "u2"), 400},
        {"meta naming another file", changed("/meta/fileName"_json_pointer, "别的"), 400},
        {"an upload date with trailing zeros", changed("/meta/uploadDate"_json_pointer, "2023-11-14T22:13:20.50Z"), 400},
        {"an upload date in local time", changed("/meta/uploadDate"_json_pointer, "2023-11-14T22:13:20+08:00"), 400},
        {"a parent that is no folder of the project", changed("/parentId"_json_pointer, unknownId), 404},
        {"the whole node", good, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set(c.node).status, c.status);
    }
    // The node itself was accepted just above, so this refusal is due to uniqueBy alone.
    EXPECT_EQ(set(good, "id").status, 400);
    // The node still names the first project, a mismatch that gives 400 in the table. Here the
    // answer is 404, so the project of the request is looked up before the node is compared with
    // it.
    EXPECT_EQ(post("/anynode/set", {{"projectId", unknownId}, {"nodes", {good}}, {"uniqueBy", "key"}}).status, 404);
    EXPECT_EQ(post("/anynode/set", {{"projectId", project}, {"nodes", json::array()}, {"uniqueBy", "key"}}).status, 400);
}

TEST_F(DevserviceTest, ConnectionsAreKeptAlive) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(call("GET", "/auth/user-info", "null").status, 200);
    // A refused call that leaves its body unread closes its connection; the next one opens another.
    EXPECT_EQ(call("PUT", "/auth/user-info", std::string(1000, 'x')).status, 405);
    EXPECT_EQ(call("GET", "/auth/user-info", "null").status, 200);
    // The five calls and the refused PUT share the first connection, and the last call opens the
    // second. The seeding and the token in SetUp are direct calls on the service and add none.
    EXPECT_EQ(service_.connections(), 2u);
}

// ---- object storage ----

class StorageTest : public DevserviceTest {
protected:
    void SetUp() override {
        DevserviceTest::SetUp();
        // This has to follow the base SetUp, which starts the service whose CA file is named here.
        env_.emplace("CURL_CA_BUNDLE", service_.caFile().c_str());
    }

    struct Ticket {
        std::string url, key, md5, type;
    };
    // Asks for a ticket for these bytes under a fixed short sha256, which the key in the URL then
    // ends with; the signature test relies on that to forge another key. The answer is an array
    // with one ticket for each file asked for, and putObejctUrl is the key just as the answer
    // spells it.
    Ticket ticket(const std::string& bytes, const std::string& type) {
        std::string md5 = md5Of(bytes);
        auto r = post("/fs/token", {{"projectId", project}, {"storage", "oss"},
                                    {"fileReqs", {{{"md5", md5}, {"sha256", "3yZe7d"}, {"size", bytes.size()}, {"type", type}}}}});
        json t = json::parse(r.body)[0];
        return {t["putObejctUrl"], t["key"], t["md5"], t["type"]};
    }
    // The digest is given as base64 of the 16 raw bytes, 24 characters, because the service
    // refuses an MD5 written in hex.
    static std::string md5Of(const std::string& bytes) {
        unsigned char digest[16];
        unsigned length = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
        return base::crypto::base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length));
    }
    // A PUT whose body comes from a reader that counts what it gave.
    base::http::Response put(const std::string& url, const base::http::Headers& headers, std::uint64_t length, char fill,
                             std::atomic<std::uint64_t>* given = nullptr) {
        // The body is a length and a function that makes a reader. Each reader starts with its own
        // full count, so a request sent again would begin from the first byte, while given adds up
        // over all readers. The count sits behind a shared pointer so that copies of one reader go
        // on from the same place.
        base::http::Body body{length, [=] {
                                  auto left = std::make_shared<std::uint64_t>(length);
                                  return [=](std::span<char> buffer) {
                                      // Gives no more than the buffer holds or than is left. Once
                                      // nothing is left this is 0, which marks the end of the
                                      // body.
                                      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(*left, buffer.size()));
                                      std::memset(buffer.data(), fill, n);
                                      *left -= n;
                                      if (given) *given += n;
                                      return n;
                                  };
                              }};
        auto r = base::http::Client(30s).send(ctx_, {.method = "PUT", .url = url, .headers = headers, .body = body}, 1 << 20);
        EXPECT_TRUE(r.has_value()) << r.error().text();
        return r ? *r : base::http::Response{};
    }

    // It is optional because its value is known only after the service has started. As a member of
    // the derived class it is destroyed before the service.
    std::optional<testsupport::ScopedEnv> env_;
};

TEST_F(StorageTest, TheSignatureCoversMethodKeyExpiryDigestSizeAndType) {
    const std::string bytes(1000, 'a');
    Ticket t = ticket(bytes, "image/png");
    const base::http::Headers headers = {{"Content-MD5", t.md5}, {"Content-Type", "image/png"}, {"x-oss-forbid-overwrite", "true"}};
    // Returns the right headers with one replaced. An empty value leaves that header out
    // altogether.
    auto header = [&](const std::string& name, const std::string& value) {
        base::http::Headers h;
        for (const auto& [n, v] : headers)
            if (n != name) h.emplace_back(n, v);
        if (!value.empty()) h.emplace_back(name, value);
        return h;
    };
    // Skips the 8 characters of expires= and takes ten digits, the length of a Unix time in
    // seconds today. One second more, such as 1700000001 for 1700000000, has the same length and
    // so can replace it in the URL.
    std::string expires = t.url.substr(t.url.find("expires=") + 8, 10);
    std::string later = std::to_string(std::stoll(expires) + 1);
    std::string otherKey = t.url;
    // The slash before the last part of the key is escaped in the URL, so the piece replaced is
    // %2F and six characters, 9 in all. Only the last letter changes, which the signature must
    // still notice.
    otherKey.replace(otherKey.find("%2F3yZe7d"), 9, "%2F3yZe7e");
    struct Case {
        std::string name, method, url;
        base::http::Headers headers;
        std::uint64_t length;
        int status;
        std::string code;
    };
    // The order of the rows matters. The refused ones come first, and the ticket's own PUT then
    // succeeds, which shows that none of them stored an object under its key. The last row needs
    // that success, because it expects 409 for a key already in use. A missing or false overwrite
    // header gives 400 and not 403, so it is checked apart from the signature.
    const std::vector<Case> cases = {
        {"another type", "PUT", t.url, header("Content-Type", "image/gif"), 1000, 403, "SignatureDoesNotMatch"},
        {"another size", "PUT", t.url, headers, 999, 403, "SignatureDoesNotMatch"},
        {"another MD5", "PUT", t.url, header("Content-MD5", md5Of("b")), 1000, 403, "SignatureDoesNotMatch"},
        {"another key", "PUT", otherKey, headers, 1000, 403, "SignatureDoesNotMatch"},
        {"another expiry", "PUT", std::string(t.url).replace(t.url.find(expires), 10, later), headers, 1000, 403, "SignatureDoesNotMatch"},
        {"no signature", "PUT", t.url.substr(0, t.url.find('?')), headers, 1000, 403, "SignatureDoesNotMatch"},
        {"overwrite allowed", "PUT", t.url, header("x-oss-forbid-overwrite", ""), 1000, 400, "InvalidArgument"},
        {"overwrite header false", "PUT", t.url, header("x-oss-forbid-overwrite", "false"), 1000, 400, "InvalidArgument"},
        {"another method", "POST", t.url, headers, 1000, 405, "MethodNotAllowed"},
        {"the ticket's own", "PUT", t.url, headers, 1000, 200, ""},
        {"the same again", "PUT", t.url, headers, 1000, 409, "FileAlreadyExists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::http::Response r;
        if (c.method == "PUT") r = put(c.url, c.headers, c.length, 'a');
        else r = *base::http::Client(30s).send(ctx_, {.method = c.method, .url = c.url, .headers = c.headers, .body = base::http::Body::text(bytes)}, 1 << 20);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (!c.code.empty()) {
            EXPECT_NE(r.body.find("<Code>" + c.code + "</Code>"), std::string::npos) << r.body;
        }
    }
    // A body that does not match its MD5 is read, then refused.
    Ticket other = ticket(std::string(1000, 'c'), "image/png");
    // The head agrees with the ticket in type, size and MD5, so the signature holds, and only the
    // bytes, d in place of c, give the mismatch away.
    EXPECT_EQ(put(other.url, {{"Content-MD5", other.md5}, {"Content-Type", "image/png"}, {"x-oss-forbid-overwrite", "true"}}, 1000, 'd').status,
              400);
    // One object is left after all of this: the one from the row that got 200. The body with the
    // wrong MD5 was read but not kept.
    EXPECT_EQ(service_.objectKeys(), std::vector<std::string>{t.key});
}

// A refused PUT is answered from its head: the client learns it long before its body would be sent.
TEST_F(StorageTest, RefusalsComeBeforeTheBody) {
    const std::uint64_t size = 256ull << 20;
    Ticket t = ticket("x", "application/zip");  // a ticket for other bytes: the signature cannot match
    std::atomic<std::uint64_t> given{0};
    auto r = put(t.url, {{"Content-MD5", t.md5}, {"Content-Type", "application/zip"}, {"x-oss-forbid-overwrite", "true"}}, size, 'z', &given);
    EXPECT_EQ(r.status, 403);
    // The client and the network buffers may take some of the body before the refusal arrives, so
    // the test allows up to a quarter, 64 of the 256 MiB, and does not ask for zero.
    EXPECT_LT(given.load(), size / 4) << "the body was sent before the refusal came";
    // One request in the log means that the client did not try the refused PUT again. The check
    // also guards the index on the next line.
    ASSERT_EQ(service_.storageRequests().size(), 1u);
    EXPECT_EQ(service_.storageRequests()[0].status, 403);
}

// Names from clients become paths below the store folder only when they are plain relative paths.
TEST(StoreFolder, OnlyPlainRelativeNamesBecomePaths) {
    // An expected path of nullopt means that the name is refused. Empty parts, a trailing slash, .
    // and .. are all refused, even where the result would stay inside, as in a/./b. The name with
    // a zero byte is built with its length, since a plain literal would end at that byte.
    const struct {
        std::string name;
        std::optional<std::string> path;
    } cases[] = {
        {"start.html", "start.html"},
        {"files/首页/data.js", "files/首页/data.js"},
        {"projects/a1/3f9c", "projects/a1/3f9c"},
        {"", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"../outside", std::nullopt},
        {"a/../../outside", std::nullopt},
        {"a/./b", std::nullopt},
        {"a//b", std::nullopt},
        {"a/", std::nullopt},
        {"a\\..\\b", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = devservice::safeRelativePath(c.name);
        // generic_string writes forward slashes on each platform, so the expected paths hold
        // everywhere.
        EXPECT_EQ(path ? std::optional(path->generic_string()) : std::nullopt, c.path);
    }
}

// A file that cannot be opened gives an empty string and no error, so the waiting loops below can
// ask for a file before it exists.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A ZIP archive in memory with the given entries, stored.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    // zip_close gives up the archive's hold on this source. The extra reference keeps the finished
    // bytes readable afterwards and is released by zip_source_free below.
    zip_source_keep(out);
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the bytes with the caller. libzip reads them only in
        // zip_close, so entries has to stay alive and unchanged until then.
        zip_source_t* data = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        zip_file_add(za, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    }
    zip_close(za);
    zip_stat_t st;
    // The size is asked for after zip_close, because the archive is written into the buffer only
    // then.
    zip_source_stat(out, &st);
    std::string archive(static_cast<std::size_t>(st.size), '\0');
    zip_source_open(out);
    zip_source_read(out, archive.data(), st.size);
    zip_source_close(out);
    zip_source_free(out);
    zip_error_fini(&error);
    return archive;
}

// With a store folder, every stored object and every saved prototype is written below it: the
// archive unpacked beside the prototype's own objects, and nothing outside it, whatever names the
// client sends.
TEST_F(StorageTest, TheStoreFolderHoldsObjectsAndPrototypesAndNothingOutsideIt) {
    testsupport::TempDir dir;
    // The store is one level below the temporary folder, so a file that climbs out of the store by
    // one step still lands where the listing at the end finds it.
    const auto store = dir.path() / "store";
    ASSERT_TRUE(service_.setStoreFolder(store).has_value());
    const std::string archive = zipOf({{"start.html", "<html>start</html>"}, {"files/首页/data.js", "var d = 1;"},
                                       {"../escaped.html", "out"}, {"/absolute.html", "out"}});
    const std::string big(300, 'b');
    // Each object under its own key: the ticket's key ends in the SHA-256 of the bytes.
    auto upload = [&](const std::string& bytes, const std::string& type, const std::string& sha256) {
        auto answer = post("/fs/token", {{"projectId", project}, {"storage", "oss"},
                                         {"fileReqs", {{{"md5", md5Of(bytes)}, {"sha256", sha256}, {"size", bytes.size()}, {"type", type}}}}});
        const json t = json::parse(answer.body)[0];
        auto r = base::http::Client(30s).send(
            ctx_, {.method = "PUT", .url = t["putObejctUrl"],
                   .headers = {{"Content-MD5", t["md5"]}, {"Content-Type", type}, {"x-oss-forbid-overwrite", "true"}},
                   .body = base::http::Body::text(bytes)}, 1 << 20);
        EXPECT_TRUE(r && r->status == 200);
        return t["key"].get<std::string>();
    };
    const std::string archiveKey = upload(archive, "application/zip", std::string(44, 'a'));
    const std::string bigKey = upload(big, "image/png", std::string(44, 'b'));
    // The store is written on a thread of its own, a moment after the answers.
    auto eventually = [](const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) std::this_thread::sleep_for(50ms);
        return done();
    };
    EXPECT_TRUE(eventually([&] { return fileText(store / "objects" / archiveKey) == archive; }));

    json n = node();
    // The image is listed under two names and counted for both, so its size goes in twice;
    // otherwise the node would be refused for a wrong sum.
    n["size"] = archive.size() + 2 * big.size();
    n["files"] = {{"__overwrite__", true},
                  {"__dovo_html.zip", {{"url", "https://fs.example/" + base::pathEscape(archiveKey)}, {"size", archive.size()}}},
                  {"images/big.png", {{"url", "https://fs.example/" + base::pathEscape(bigKey)}, {"size", big.size()}}},
                  {"../../big.png", {{"url", "https://fs.example/" + base::pathEscape(bigKey)}, {"size", big.size()}}}};
    ASSERT_EQ(post("/anynode/set", {{"projectId", project}, {"nodes", {n}}, {"uniqueBy", "key"}}).status, 200);

    const auto saved = store / "prototypes" / n["id"].get<std::string>();
    // The reads that follow do not wait again, so they hold only if the folder appears with its
    // contents already complete.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(saved); }));
    EXPECT_EQ(json::parse(fileText(saved / "node.json")), n);
    EXPECT_EQ(fileText(saved / "files" / "start.html"), "<html>start</html>");
    // The first files is the prototype's own folder; the second comes from the entry's name inside
    // the archive.
    EXPECT_EQ(fileText(saved / "files" / "files" / "首页" / "data.js"), "var d = 1;");
    EXPECT_EQ(fileText(saved / "files" / "images" / "big.png"), big);
    std::vector<std::string> written;
    // Walks the temporary folder and not just the store, with paths taken relative to the store,
    // so a file beside it would show up with a leading .. and spoil the comparison.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file()) written.push_back(std::filesystem::relative(e.path(), store).generic_string());
    std::sort(written.begin(), written.end());
    // The two archive entries and the one node file whose names point outside are missing from
    // this list, although the save was answered with 200: such names are skipped and do not fail
    // the node.
    std::vector<std::string> expected = {"objects/" + archiveKey, "objects/" + bigKey,
                                         "prototypes/" + n["id"].get<std::string>() + "/files/files/首页/data.js",
                                         "prototypes/" + n["id"].get<std::string>() + "/files/images/big.png",
                                         "prototypes/" + n["id"].get<std::string>() + "/files/start.html",
                                         "prototypes/" + n["id"].get<std::string>() + "/node.json"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);

    // Saved again under the same key, the prototype's folder holds the new files only.
    n["files"] = {{"__overwrite__", true}, {"images/big.png", {{"url", "https://fs.example/" + base::pathEscape(bigKey)}, {"size", big.size()}}}};
    n["size"] = big.size();
    ASSERT_EQ(post("/anynode/set", {{"projectId", project}, {"nodes", {n}}, {"uniqueBy", "key"}}).status, 200);
    // The folder exists from the first save, so waiting for it would prove nothing. The sign of
    // the second save is a node.json that no longer names the archive. An empty text is not
    // accepted, because the file may be missing for a moment while it is replaced.
    EXPECT_TRUE(eventually([&] {
        const std::string text = fileText(saved / "node.json");
        return !text.empty() && text.find("__dovo_html.zip") == std::string::npos;
    }));
    // This file came from the archive, which the new node no longer lists, so it must be gone and
    // not left under the new files.
    EXPECT_FALSE(std::filesystem::exists(saved / "files" / "start.html"));
    EXPECT_EQ(fileText(saved / "files" / "images" / "big.png"), big);
}

}  // namespace
