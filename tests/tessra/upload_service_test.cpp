// Whole uploads: a prototype on the preview simulator, published through the devservice and its HTTPS
// object storage.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <atomic>
#include <thread>

#include "axure/preview.h"
#include "base/url.h"
#include "devservice.h"
#include "preview_sim.h"
#include "support/cancellation.h"
#include "support/zip_entries.h"
#include "tessra/client.h"
#include "tessra/upload.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Inspects a small synthetic prototype on a preview simulator and uploads it with a client whose
// addresses all point at a devservice. The tests compare the returned result and the progress
// reports with what the service recorded: requests, nodes and stored objects. Faults and hooks set
// on the service bring about refusals, unconfirmed saves, a retry and a cancellation. These ids
// tie the seeded world to the inputs and to the faked answers.
constexpr const char* project = "0a1b2c3d-0000-4000-8000-000000000001";
constexpr const char* folder = "0a1b2c3d-0000-4000-8000-0000000000f1";
constexpr const char* otherProject = "0a1b2c3d-0000-4000-8000-000000000002";
constexpr const char* otherFolder = "0a1b2c3d-0000-4000-8000-0000000000f2";
constexpr const char* readOnlyProject = "0a1b2c3d-0000-4000-8000-000000000003";

// Doubled braces are literal braces to fmt; the seven single pairs take the arguments in order, so
// a new project or folder needs its id at the matching place. u1 holds 64 in the first two
// projects and 32 in the third, which the "no edit right" case relies on.
const std::string seed = fmt::format(R"({{
  "users": [{{"id": "u1", "name": "张三"}}],
  "teams": [{{"id": "t1", "name": "设计组", "members": {{"u1": 64}}}}],
  "projects": [{{"id": "{}", "teamId": "t1", "name": "官网", "members": {{"u1": 64}}}},
               {{"id": "{}", "teamId": "t1", "name": "后台", "members": {{"u1": 64}}}},
               {{"id": "{}", "teamId": "t1", "name": "只读", "members": {{"u1": 32}}}}],
  "folders": [{{"id": "{}", "projectId": "{}", "name": "首页"}}, {{"id": "{}", "projectId": "{}", "name": "其他"}}]
}})",
                                     project, otherProject, readOnlyProject, folder, project, otherFolder, otherProject);

// The key of an object from its address on the file service (the last path segment, escaped).
std::string keyOf(const std::string& address) {
    // The address is split before it is unescaped, so an escaped slash inside the key does not cut
    // it short. Without any slash, npos + 1 wraps to 0 and the whole string is the key. The result
    // is dereferenced unchecked: the address must be validly escaped.
    auto slash = address.rfind('/');
    return *base::pathUnescape(address.substr(slash + 1));
}

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.seed(json::parse(seed)).has_value());
        // The service has to be running before its CA file and addresses are handed out below.
        ASSERT_TRUE(service_.start().has_value());
        ::setenv("CURL_CA_BUNDLE", service_.caFile().c_str(), 1);
        auto files = previewsim::synthetic({.pages = 3, .folders = 1, .fileName = "Shop"});
        // Large enough to be stored as an object of its own beside the archive, so a plain upload
        // makes two PUTs.
        files["images/large.png"] = std::string(300'000, 'L');
        // Placed just before the closing tag, so that a page refers to the image. If page_2.html
        // or its closing tag were missing, at() or insert() would throw.
        files.at("page_2.html").insert(files.at("page_2.html").rfind("</body>"), "<img src=\"images/large.png\">");
        auto sim = previewsim::Server::start(files);
        ASSERT_TRUE(sim.has_value());
        sim_ = std::move(*sim);
        auto preview = collector_.Inspect(ctx_, sim_->root());
        ASSERT_TRUE(preview.has_value()) << preview.error().text();
        preview_ = *preview;

        tessra::Auth auth;
        auth.Token = service_.issueToken("u1");
        // Must name the same user as the token: the publishing test expects this id in the node's
        // uploadUserId.
        auth.User.ID = "u1";
        client_ = tessra::NewClient(tessra::Settings{}, auth);
        // All three addresses are replaced, or part of an upload would leave the test's own
        // servers. The API and web addresses are the same service, while blobs go to its separate
        // storage address.
        client_.APIURL = service_.url();
        client_.WebURL = service_.url();
        client_.FSURL = service_.storageUrl();
    }
    // The variable belongs to the whole process, so later tests would otherwise inherit it. gtest
    // calls this even when SetUp stopped at a failed ASSERT.
    void TearDown() override { ::unsetenv("CURL_CA_BUNDLE"); }

    // A valid upload into the seeded folder; tests change the returned copy to build their own
    // case.
    tessra::UploadInput input(std::string name = "商城原型") const {
        tessra::UploadInput in;
        in.ProjectID = project;
        in.ParentID = folder;
        in.Name = std::move(name);
        in.Preview = preview_;
        return in;
    }
    // Without a callback, Upload receives an empty std::function, so it has to work with nobody
    // listening.
    base::Result<tessra::Result> upload(const tessra::UploadInput& in, const std::function<void(const tessra::Progress&)>& progress = nullptr) {
        return client_.Upload(ctx_, collector_, progress, in);
    }
    int calls(const std::string& path) const {
        int n = 0;
        for (const auto& r : service_.requests()) n += r.path == path;
        return n;
    }

    // Members are destroyed in reverse order, so the client and the collector go before the
    // simulator and the service they talk to.
    devservice::Service service_;
    std::unique_ptr<previewsim::Server> sim_;
    axure::Collector collector_{base::http::Client(30s), {}};
    axure::Preview preview_;
    tessra::Client client_;
    // The 60 seconds start when the fixture is built and cover setup and all uploads of one test
    // together.
    base::Context ctx_ = base::Context::withTimeout(base::Context(), 60s);
};

TEST_F(UploadTest, PublishesThePrototypeByteForByte) {
    // The blanks and the tab around the name must be gone from the result, the node and its
    // metadata.
    tessra::UploadInput in = input("  商城原型\t");
    std::vector<tessra::Progress> reports;
    auto result = upload(in, [&](const tessra::Progress& p) { reports.push_back(p); });
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->Name, "商城原型");
    EXPECT_EQ(result->PageCount, 3);
    EXPECT_EQ(result->URL, service_.url() + "/project/" + project + "/" + folder + "/" + result->ID);

    // A second, independent collection supplies the expected bytes. Count is compared with its
    // number of files, not with the number of stored objects, since the archive packs many files
    // into one.
    auto collected = collector_.Collect(ctx_, nullptr, preview_);
    ASSERT_TRUE(collected.has_value());
    EXPECT_EQ(result->Count, static_cast<int>(collected->files.size()));

    auto node = service_.node(result->ID);
    ASSERT_TRUE(node.has_value());
    const json& n = *node;
    // Stricter than a version 4 UUID in general, where the fourth group may begin with 8, 9, a or
    // b: here it has to be 8.
    static const RE2 uuid(R"(^[\da-f]{8}-[\da-f]{4}-4[\da-f]{3}-8[\da-f]{3}-[\da-f]{12}$)");
    EXPECT_TRUE(RE2::FullMatch(n["id"].get<std::string>(), uuid)) << n["id"];
    EXPECT_EQ(n["projectId"], project);
    EXPECT_EQ(n["parentId"], folder);
    EXPECT_EQ(n["name"], "商城原型");
    EXPECT_EQ(n["type"], "webDir");
    EXPECT_EQ(n["isDir"], false);
    EXPECT_EQ(n["preview"], json::object());
    EXPECT_EQ(n["cmodif"], n["modif"]);
    EXPECT_TRUE(n["key"].get<std::string>().starts_with("tessra-drop:"));
    EXPECT_EQ(n["meta"]["ext"], "axure-web");
    EXPECT_EQ(n["meta"]["metaVer"], 2);
    EXPECT_EQ(n["meta"]["uploadUserId"], "u1");
    EXPECT_EQ(n["meta"]["fileName"], "商城原型");
    // Requires UTC and a fraction without trailing zeros: "12:00:00Z" and "12:00:00.5Z" pass,
    // "12:00:00.50Z" does not.
    static const RE2 rfc3339(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z$)");
    EXPECT_TRUE(RE2::FullMatch(n["meta"]["uploadDate"].get<std::string>(), rfc3339)) << n["meta"]["uploadDate"];

    // "files": "__overwrite__" and one entry per packed file; together the archive and the large file hold
    // exactly the collected files.
    std::map<std::string, std::string> rebuilt;
    // Sums the objects as stored, the archive in its packed size. The node's size and the result's
    // Bytes must both equal this sum, not the size of the collected files.
    std::int64_t size = 0;
    ASSERT_TRUE(n["files"].is_object());
    EXPECT_EQ(n["files"]["__overwrite__"], true);
    for (const auto& [name, entry] : n["files"].items()) {
        // The marker's value is plain true, with no url or size to look up.
        if (name == "__overwrite__") continue;
        auto object = service_.object(keyOf(entry["url"]));
        ASSERT_TRUE(object.has_value()) << name;
        EXPECT_EQ(entry["size"], object->bytes.size());
        size += static_cast<std::int64_t>(object->bytes.size());
        if (name == "__dovo_html.zip") {
            for (auto& e : testsupport::zipEntries(object->bytes)) rebuilt[e.name] = std::move(e.bytes);
        } else {
            rebuilt[name] = object->bytes;
        }
    }
    EXPECT_EQ(n["size"], size);
    // As sent, "__overwrite__" is the first key of "files".
    std::string sent;
    // The node read back above is an nlohmann::json object, which sorts its keys, so the order can
    // be seen only in the raw request body.
    for (const auto& r : service_.requests()) {
        if (r.path == "/anynode/set") sent = r.body;
    }
    EXPECT_NE(sent.find(R"("files":{"__overwrite__":true,)"), std::string::npos) << sent.substr(0, 300);
    EXPECT_EQ(result->Bytes, size);
    EXPECT_TRUE(n["files"].contains("images/large.png"));
    // Compared inside EXPECT_TRUE so that a mismatch prints two counts instead of the contents of
    // both maps.
    EXPECT_TRUE(rebuilt == collected->files) << rebuilt.size() << " files rebuilt, " << collected->files.size() << " collected";

    // The web address serves the prototype's start page.
    auto page = base::http::Client().send(ctx_, base::http::Request{.url = result->URL}, 1 << 20);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(page->body == collected->files.at("start.html"));

    // Stages in order, the fraction never going back.
    std::vector<std::string> stages;
    // Repeats of a stage collapse into one entry, while a return to an earlier stage would add
    // another and fail the comparison below. Equal neighbouring fractions are allowed.
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (stages.empty() || stages.back() != reports[i].Stage) stages.push_back(reports[i].Stage);
        if (i > 0) {
            EXPECT_GE(reports[i].Fraction, reports[i - 1].Fraction) << i;
        }
    }
    EXPECT_EQ(stages, (std::vector<std::string>{"collecting", "packing", "uploading", "saving"}));
    // The permission and space checks are reported under the first stage, "collecting".
    EXPECT_EQ(reports.front().Detail, "正在检查项目权限与空间");
    // The reports stop short of 1; completion is told by the return value.
    EXPECT_EQ(reports.back().Fraction, 0.97);
}

TEST_F(UploadTest, EachFileAsksItsTicketAfterThePreviousFileIsStored) {
    // Three large files besides the archive; their checksums are computed ahead of their turn.
    auto files = previewsim::synthetic({.pages = 3, .folders = 1});
    std::string images;
    for (char c : {'a', 'b', 'c'}) {
        std::string path = fmt::format("images/{}.png", c);
        // The character code makes each size differ: 'a' is 97, giving 250097 bytes, then 250098
        // and 250099. Sizes can thus identify the files in the PUTs, and the differing contents
        // give differing MD5s.
        files[path] = std::string(250'000 + static_cast<std::size_t>(c), c);
        images += "<img src=\"" + path + "\">";
    }
    files.at("page_2.html").insert(files.at("page_2.html").rfind("</body>"), images);
    // A simulator of its own, since the fixture's prototype has just one large image. It stays in
    // scope for both uploads below.
    auto sim = previewsim::Server::start(files);
    ASSERT_TRUE(sim.has_value());
    auto preview = collector_.Inspect(ctx_, (*sim)->root());
    ASSERT_TRUE(preview.has_value()) << preview.error().text();

    // Each file's turn begins after the previous file's PUT was answered; its ticket is asked within it.
    std::atomic<int> turns = 0, asked = 0;
    std::vector<int> askedAtTurn;  // tickets asked when each turn began
    std::vector<int> turnOfTicket;
    std::vector<std::string> md5s;
    std::string lastDetail;
    service_.setTicketHook([&](json& answer) {
        turnOfTicket.push_back(turns.load());
        md5s.push_back(answer.at(0).at("md5").get<std::string>());
        ++asked;
    });
    tessra::UploadInput in = input();
    in.Preview = *preview;
    auto result = upload(in, [&](const tessra::Progress& p) {
        // A file can report many times with the same Detail; a changed Detail marks the next
        // file's turn.
        if (p.Stage != "uploading" || p.Detail == lastDetail) return;
        lastDetail = p.Detail;
        askedAtTurn.push_back(asked.load());
        ++turns;
    });
    // The hook refers to locals of this test, while service_ outlives them. It is removed before
    // the first ASSERT that could leave early, and before the second upload could add to md5s.
    service_.setTicketHook(nullptr);
    ASSERT_TRUE(result.has_value()) << result.error().text();

    auto puts = service_.storageRequests();
    // The archive and the three images.
    ASSERT_EQ(puts.size(), 4u);
    EXPECT_EQ(askedAtTurn, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(turnOfTicket, (std::vector<int>{1, 2, 3, 4}));
    ASSERT_EQ(md5s.size(), 4u);
    for (std::size_t i = 0; i < puts.size(); ++i) {
        EXPECT_EQ(md5s[i], puts[i].contentMD5) << "file " << i;
        EXPECT_EQ(puts[i].status, 200) << "file " << i;
    }
    std::vector<std::uint64_t> sizes;
    for (const auto& put : puts) sizes.push_back(put.contentLength);
    // The archive comes first and is left out, because its packed size is not known in advance.
    EXPECT_EQ(std::vector<std::uint64_t>(sizes.begin() + 1, sizes.end()), (std::vector<std::uint64_t>{250'097, 250'098, 250'099}));

    // Publishing it again meets every stored object, quoting each file's own checksums: this time the
    // MD5s are the ones remembered for the files' SHA-256s.
    auto again = upload(in);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    auto both = service_.storageRequests();
    // The service's record keeps growing, so the second run begins at index 4. Its 409 answers
    // must count as "already stored" and not fail the upload. For the archive to match too,
    // packing the same files has to give the same bytes.
    ASSERT_EQ(both.size(), 8u);
    for (std::size_t i = 0; i < puts.size(); ++i) {
        EXPECT_EQ(both[4 + i].key, puts[i].key) << "file " << i;
        EXPECT_EQ(both[4 + i].contentMD5, puts[i].contentMD5) << "file " << i;
        EXPECT_EQ(both[4 + i].status, 409) << "file " << i;
    }
}

TEST_F(UploadTest, RefusalsBeforeAnythingIsStored) {
    // A case alters the input, one service answer, or both. In "space short" the free space is
    // 1000 - 999.5 = 0.5, less than the prototype needs; a null use is refused as unknown, not
    // read as zero. An empty access list gives the same message as a missing edit right.
    struct Case {
        const char* name;
        std::function<void(tessra::UploadInput&)> change;
        std::optional<devservice::Fault> fault;
        std::string error;
    } cases[] = {
        {"no edit right", [](auto& in) { in.ProjectID = readOnlyProject; in.ParentID = ""; }, {}, "你没有此项目的编辑权限"},
        {"empty access", [](auto&) {}, devservice::Fault{.path = "/user/project-access", .status = 200, .body = R"({"access":[]})"},
         "你没有此项目的编辑权限"},
        {"space full", [](auto&) {},
         devservice::Fault{.path = "/project/check-project-size", .status = 200, .body = R"({"teamSizeMax":100,"teamSizeUse":100})"},
         "团队存储空间已满"},
        {"space unknown", [](auto&) {},
         devservice::Fault{.path = "/project/check-project-size", .status = 200, .body = R"({"teamSizeMax":100,"teamSizeUse":null})"},
         "无法确认项目剩余空间"},
        {"space short", [](auto&) {},
         devservice::Fault{.path = "/project/check-project-size", .status = 200, .body = R"({"teamSizeMax":1000,"teamSizeUse":999.5})"},
         "团队剩余空间不足"},
        {"folder of another project", [](auto&) {},
         devservice::Fault{.path = "/anynode/get", .status = 200, .body = json{{"id", folder}, {"isDir", true}, {"projectId", otherProject}}.dump()},
         "目标文件夹不存在或不属于此项目"},
        {"not a folder", [](auto&) {},
         devservice::Fault{.path = "/anynode/get", .status = 200, .body = json{{"id", folder}, {"isDir", false}, {"projectId", project}}.dump()},
         "目标文件夹不存在或不属于此项目"},
        {"a folder of another project, as the service answers it", [](auto& in) { in.ParentID = otherFolder; }, {},
         "目标文件夹不存在或不属于此项目"},
        {"unknown folder", [](auto& in) { in.ParentID = "0a1b2c3d-0000-4000-8000-0000000000ff"; }, {},
         "服务请求失败（404）"},
        {"unusable default folder", [](auto& in) { in.ParentID = ""; },
         devservice::Fault{.path = "/anynode/use-default-node", .status = 200, .body = R"({"id":"not-a-uuid"})"}, "无法取得未整理文件夹"},
        {"listing failure", [](auto& in) { in.AvoidNameConflict = true; }, devservice::Fault{.path = "/anynode/list", .status = 500},
         "无法检查同名原型：服务请求失败（500）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fault left by the previous case could otherwise decide this one.
        service_.clearFaults();
        if (c.fault) service_.addFault(*c.fault);
        tessra::UploadInput in = input();
        c.change(in);
        auto result = upload(in);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), c.error);
    }
    service_.clearFaults();
    // The same service ran all the cases, so one look after the loop covers them together.
    EXPECT_TRUE(service_.objectKeys().empty()) << "nothing reached object storage";
    EXPECT_EQ(calls("/anynode/set"), 0);
}

TEST_F(UploadTest, SpaceThatExactlyFitsIsEnough) {
    // Collected first to learn the size: the faked answer leaves (1000 + bytes) - 1000 = bytes
    // free. A check that demanded more than the collected size would refuse this upload.
    auto collected = collector_.Collect(ctx_, nullptr, preview_);
    ASSERT_TRUE(collected.has_value());
    service_.addFault(devservice::Fault{.path = "/project/check-project-size",
                                        .status = 200,
                                        .body = json{{"teamSizeMax", 1000 + collected->bytes}, {"teamSizeUse", 1000}}.dump()});
    auto result = upload(input());
    EXPECT_TRUE(result.has_value()) << result.error().text();
}

// Once the save request has gone out, an empty confirmation or even a 401 is reported as an
// unknown outcome, with the specific reason after the common prefix.
TEST_F(UploadTest, UnconfirmedSaves) {
    struct Case {
        devservice::Fault fault;
        std::string error;
    } cases[] = {
        {{.path = "/anynode/set", .status = 200, .body = R"({"updateIds":[],"createIds":[]})"},
         "保存结果未确认，请先到Tessra检查原型：未收到保存成功确认"},
        {{.path = "/anynode/set", .status = 401}, "保存结果未确认，请先到Tessra检查原型：登录已失效，请重新登录"},
    };
    for (const auto& c : cases) {
        service_.clearFaults();
        service_.addFault(c.fault);
        auto result = upload(input());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), c.error);
        const auto* unconfirmed = as<tessra::SaveUnconfirmedError>(result.error());
        ASSERT_NE(unconfirmed, nullptr);
        // The wrapped reason can be reached both through cause() and through the typed Err, and
        // the two must read the same.
        ASSERT_NE(result.error().cause(), nullptr);
        EXPECT_EQ(result.error().cause()->text(), unconfirmed->Err.text());
    }
    service_.clearFaults();
    // Here createIds holds an id, which confirms the save and becomes the result's ID.
    service_.addFault(devservice::Fault{.path = "/anynode/set", .status = 200,
                                        .body = R"({"updateIds":[],"createIds":["0a1b2c3d-0000-4000-8000-00000000aaaa"]})"});
    auto created = upload(input());
    ASSERT_TRUE(created.has_value()) << created.error().text();
    EXPECT_EQ(created->ID, "0a1b2c3d-0000-4000-8000-00000000aaaa");
}

TEST_F(UploadTest, AvoidsNameConflictsAndUsesTheDefaultFolder) {
    tessra::UploadInput in = input("Demo");
    // Upload takes the input as const, so each call asks for "Demo" again; the suffix comes from
    // the names already saved in the folder.
    in.AvoidNameConflict = true;
    EXPECT_EQ(upload(in)->Name, "Demo");
    EXPECT_EQ(upload(in)->Name, "Demo (1)");
    EXPECT_EQ(upload(in)->Name, "Demo (2)");

    // An empty ParentID selects the default folder. Names are compared within one folder, so
    // "Demo" is free again there.
    in.ParentID = "";
    auto result = upload(in);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->Name, "Demo");
    EXPECT_NE(result->URL.find(std::string("/project/") + project + "/"), std::string::npos);
}

// The first blob (the archive) is reset once half of it has arrived: the upload says it retries, its
// progress never goes back, and the prototype is published whole. (The first PUT runs on a connection
// of its own: libcurl itself sends a request again once when a kept-alive connection breaks under it.)
TEST_F(UploadTest, AResetBlobIsRetriedAndTheStatusSaysSo) {
    service_.addStorageFault(devservice::StorageFault{.dropEvery = 1, .times = 1});
    // Retries at once instead of waiting, yet still returns the context's state so that a
    // cancelled upload would stop here.
    client_.Blobs.Pause = [](const base::Context& ctx, std::chrono::milliseconds) { return ctx.check(); };
    std::vector<tessra::Progress> reports;
    auto result = upload(input(), [&](const tessra::Progress& p) { reports.push_back(p); });
    ASSERT_TRUE(result.has_value()) << result.error().text();

    auto puts = service_.storageRequests();
    // The broken archive PUT, its retry under the same key, and the large image. Status 0 marks
    // the PUT that got no answer.
    ASSERT_EQ(puts.size(), 3u);
    EXPECT_EQ(puts[0].status, 0);
    EXPECT_EQ(puts[1].key, puts[0].key);
    EXPECT_EQ(puts[1].status, 200);
    auto node = service_.node(result->ID);
    ASSERT_TRUE(node.has_value());
    EXPECT_TRUE(service_.object(keyOf((*node)["files"]["__dovo_html.zip"]["url"])).has_value());

    auto retry = std::find_if(reports.begin(), reports.end(), [](const tessra::Progress& p) { return p.Detail == "上传中断，正在重试（第 1 次）…"; });
    ASSERT_NE(retry, reports.end());
    EXPECT_EQ(retry->Stage, "uploading");
    // The retry notice must keep the progress already made; the cancellation test below likewise
    // takes a fraction above 0.10 to mean that bytes have gone out.
    EXPECT_GT(retry->Fraction, 0.10);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.Fraction < b.Fraction; }));
}

TEST_F(UploadTest, CancellingWhileABlobIsSentRecordsNoNode) {
    service_.addStorageFault(devservice::StorageFault{.stall = true, .stallAfter = 1000});
    // Cancelled once bytes of the first blob have gone out (the transfer then halts at the stall).
    std::atomic<bool> sending = false;
    testsupport::expectPromptCancellation(
        [&](const base::Context& ctx) {
            // Uses the context it is handed, since cancelling that one would not reach ctx_. Once
            // set, sending stays true whatever later reports say.
            return client_.Upload(ctx, collector_, [&](const tessra::Progress& p) { sending = sending || (p.Stage == "uploading" && p.Fraction > 0.10); },
                                  input());
        },
        testsupport::settled([&] { return sending.load(); }, 100ms));
    // The node is saved after the blobs, so an upload cancelled during the first one must not have
    // reached this call.
    EXPECT_EQ(calls("/anynode/set"), 0);
    service_.clearStorageFaults();
}

}  // namespace
