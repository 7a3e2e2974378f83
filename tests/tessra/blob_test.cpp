// Blob upload against the devservice: tickets from its API, PUTs to its object storage over real HTTPS
// (trusted through CURL_CA_BUNDLE), progress reports, cancellation; content types and Base58.
#include "tessra/blob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "base/secret.h"
#include "base/url.h"
#include "service_fixture.h"
#include "support/cancellation.h"
#include "support/temp_dir.h"
#include "tessra/client.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One `n` and one `seed` give the same bytes on every run, because the sequence of std::mt19937 is
// fixed by the standard. The choice of seed matters: the storage answers bytes it already holds
// with 409, so a test that wants a fresh object needs a seed it has not used yet, while the tests
// of repeated uploads send the same string again on purpose.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Every progress report, in order, safe to append to from the sending thread.
struct Reports {
    // Guards `values`: the callback appends while an upload runs, and the test reads through
    // all().
    std::mutex mu;
    std::vector<std::int64_t> values;
    // The returned function keeps a pointer to this object, so a Reports must outlive the upload
    // it is handed to and must not be moved meanwhile.
    std::function<void(std::int64_t)> callback() {
        return [this](std::int64_t n) {
            std::lock_guard lock(mu);
            values.push_back(n);
        };
    }
    // Returns a copy made under the lock. Two calls give two separate vectors, so a test that
    // needs begin() and end() together keeps one result in a variable first.
    std::vector<std::int64_t> all() {
        std::lock_guard lock(mu);
        return values;
    }
};

// Every call of upload() goes through a new client from uploader(), yet all clients of one test
// reach the same service_ and write to the same waits_. A test first arranges tickets or storage
// faults on service_, then uploads, and then compares the result with what service_ recorded.
// Those records and the waits add up over the whole test, so loops take a mark before each case or
// clear the waits.
class BlobTest : public tessra_test::ServiceTest {
protected:
    // The base class goes first, since the next line already asks service_ for its CA file. The
    // variable has to be set before the first PUT, which is the first HTTPS connection of a test.
    void SetUp() override {
        ServiceTest::SetUp();
        trust_ = std::make_unique<testsupport::ScopedEnv>("CURL_CA_BUNDLE", service_.caFile().c_str());
    }
    // Destroying the ScopedEnv puts the earlier CURL_CA_BUNDLE back, or unsets the variable if
    // there was none, so the next test in this process does not inherit this service's CA file.
    void TearDown() override { trust_.reset(); }

    // A client whose waits before a retry are recorded and return at once (unless the context ended).
    tessra::Client uploader() const {
        tessra::Client c = client(token_);
        // The address that an upload returns begins with this. The PUT itself goes to the address
        // in the ticket, so this host need not exist.
        c.FSURL = "https://files.test";
        // The hook gets its own copy of the shared pointer, because it lives on in the returned
        // client while the fixture reads the same vector. Returning ctx.check() matters too:
        // without it an upload whose context has ended would go on to its next try.
        c.Blobs.Pause = [waits = waits_](const base::Context& ctx, std::chrono::milliseconds d) -> base::Result<void> {
            waits->push_back(d);
            return ctx.check();
        };
        return c;
    }
    // The call is synchronous and `bytes` is only a view, so a temporary such as
    // upload(randomBytes(1000, 1)) works: it lives until the end of the full expression. An empty
    // `progress` means that nobody wants reports.
    base::Result<std::string> upload(std::string_view bytes, std::string_view type = "application/octet-stream",
                                     std::function<void(std::int64_t)> progress = {}) const {
        return uploader().uploadBlob(ctx_, bytes, type, progress, "a1000000-0000-4000-8000-000000000001");
    }
    // Uses EXPECT because the ASSERT macros return without a value and do not compile in a
    // function that returns a string. With no object the result is empty, and with several it is
    // the first one, the failure having been recorded.
    std::string onlyKey() const {
        auto keys = service_.objectKeys();
        EXPECT_EQ(keys.size(), 1u);
        return keys.empty() ? std::string() : keys.front();
    }

    // Held by pointer so that the variable can be set in SetUp, once the CA file is known, and
    // restored in TearDown.
    std::unique_ptr<testsupport::ScopedEnv> trust_;
    std::shared_ptr<std::vector<std::chrono::milliseconds>> waits_ = std::make_shared<std::vector<std::chrono::milliseconds>>();
};

// Follows one blob to each place where it leaves a trace: the returned address, the stored object,
// the recorded PUT and the ticket request. The expected hashes come from tessra::digests itself,
// so this test shows that they travel unchanged; BlobDigests.KnownVectors pins their actual
// values.
TEST_F(BlobTest, StoresTheBytesWithTheFourHeaders) {
    const std::string bytes = randomBytes(300'000, 1);
    auto address = upload(bytes, "image/png");
    ASSERT_TRUE(address.has_value()) << address.error().text();

    const std::string key = onlyKey();
    // The key must contain a slash for the %2F check below to mean anything. Escaping the slash
    // keeps the whole key in one path segment, and publishedFiles relies on that when it takes the
    // text after the last '/' of an address and unescapes it.
    ASSERT_NE(key.find('/'), std::string::npos);
    EXPECT_EQ(*address, "https://files.test/" + base::pathEscape(key));
    EXPECT_NE(address->find("%2F"), std::string::npos);
    auto stored = service_.object(key);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->bytes == bytes);
    EXPECT_EQ(stored->contentType, "image/png");

    auto sums = tessra::digests(base::Context(), bytes);
    ASSERT_TRUE(sums.has_value());
    auto puts = service_.storageRequests();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_EQ(puts[0].status, 200);
    EXPECT_EQ(puts[0].contentMD5, sums->MD5);
    EXPECT_EQ(puts[0].cacheControl, "private, max-age=31536000, immutable");
    EXPECT_EQ(puts[0].forbidOverwrite, "true");
    // No Authorization header at all: the PUT is authorised by the signature in the ticket's
    // address, and the user's token is not passed on to the storage.
    EXPECT_EQ(puts[0].authorization, std::nullopt);
    EXPECT_EQ(puts[0].contentLength, bytes.size());

    // Asserted before the loop, which would otherwise pass without checking anything if no request
    // for a ticket had been recorded.
    ASSERT_EQ(count("/fs/token"), 1);
    for (const auto& r : service_.requests()) {
        if (r.path != "/fs/token") continue;
        json sent = json::parse(r.body);
        EXPECT_EQ(sent["projectId"], "a1000000-0000-4000-8000-000000000001");
        EXPECT_EQ(sent["storage"], "oss");
        ASSERT_EQ(sent["fileReqs"].size(), 1u);
        EXPECT_EQ(sent["fileReqs"][0]["md5"], sums->MD5);
        EXPECT_EQ(sent["fileReqs"][0]["sha256"], sums->SHA256);
        EXPECT_EQ(sent["fileReqs"][0]["size"], bytes.size());
        EXPECT_EQ(sent["fileReqs"][0]["type"], "image/png");
    }
}

// A ZIP archive of stored (uncompressed) entries, enough for the devservice to read back.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // CRC-32 as ZIP uses it, computed bit by bit. The register starts as all ones and is inverted
    // at the end, so empty data gives ~0xFFFFFFFF = 0.
    auto crc32 = [](std::string_view data) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : data) {
            crc ^= c;
            // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is mixed in only when a one is shifted out.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // Appends the low `bytes` bytes of `v`, lowest first: le(out, 0x0800, 2) appends 00 08. Higher
    // bytes are dropped without notice, so sizes and offsets have to fit four bytes, and name
    // lengths and the number of entries two.
    auto le = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    // `out` receives each entry's header and data, while `central` collects the matching directory
    // records. They grow side by side because the directory has to follow the last entry.
    std::string out, central;
    for (const auto& [name, data] : entries) {
        const std::uint32_t crc = crc32(data);
        // Read before anything of this entry is written, since the directory record must point at
        // the start of the local header. In the archive of StoredBlobsServeASavedPrototype the
        // first entry is at 0 and takes 30 header bytes, 10 for its name and 36 of data, so the
        // second one is at 76.
        const std::size_t offset = out.size();
        // Compression method 0 means stored, which is why data.size() stands for both the
        // compressed and the full size. Flag 0x0800 marks the name as UTF-8, needed for a path
        // such as "files/页面 1/data.js". The date 0x21 is month 1, day 1 of 1980; a zero would be
        // no valid DOS date.
        le(out, 0x04034b50, 4), le(out, 20, 2), le(out, 0x0800, 2), le(out, 0, 2), le(out, 0, 2), le(out, 0x21, 2);
        le(out, crc, 4), le(out, data.size(), 4), le(out, data.size(), 4), le(out, name.size(), 2), le(out, 0, 2);
        out += name + data;
        // The directory record repeats the flags, checksum, sizes and name length of the local
        // header, and the two must agree. Readers find the entries through these records, so a
        // field changed above has to be changed here as well.
        le(central, 0x02014b50, 4), le(central, 20, 2), le(central, 20, 2), le(central, 0x0800, 2), le(central, 0, 2);
        le(central, 0, 2), le(central, 0x21, 2), le(central, crc, 4), le(central, data.size(), 4), le(central, data.size(), 4);
        le(central, name.size(), 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 4);
        le(central, offset, 4);
        central += name;
    }
    // Taken before the directory is appended, because the closing record names where the directory
    // starts and how long it is. That record also holds the number of entries twice, for this disk
    // and in total, which are equal in an archive of one piece.
    const std::size_t centralOffset = out.size();
    out += central;
    le(out, 0x06054b50, 4), le(out, 0, 2), le(out, 0, 2), le(out, entries.size(), 2), le(out, entries.size(), 2);
    le(out, central.size(), 4), le(out, centralOffset, 4), le(out, 0, 2);
    return out;
}

// Takes the whole way of a published prototype: two blobs are uploaded, a node that names their
// addresses is saved twice, and its pages are fetched over HTTP. The start page and the script
// come out of the archive, the image from a blob of its own, so both ways of serving a file are
// covered.
TEST_F(BlobTest, StoredBlobsServeASavedPrototype) {
    const std::string start = "<!doctype html><title>原型</title>";
    const std::string script = "var page = 1;";
    const std::string big = randomBytes(300'000, 21);
    const std::string zipBytes = storedZip({{"start.html", start}, {"files/页面 1/data.js", script}});
    auto zip = upload(zipBytes, "application/zip");
    auto image = upload(big, "image/png");
    ASSERT_TRUE(zip.has_value()) << zip.error().text();
    ASSERT_TRUE(image.has_value()) << image.error().text();

    tessra::Client c = uploader();
    json folder;
    ASSERT_TRUE(c.request(ctx_, "POST", "/anynode/use-default-node", {{"name", "[default-unorganizedDir]"}, {"lv", "base"}, {"projectId", "a1000000-0000-4000-8000-000000000001"}},
                          folder)
                    .has_value());
    // The service decides the folder's id, so both the node's parentId and the page address are
    // built from its answer.
    const std::string folderId = folder["id"];
    // The node's size is the sum of the blobs as uploaded, the archive counted in its packed form.
    // "__overwrite__" sits among the files but is a flag without an address, so code that walks
    // the files has to skip it, as publishedFiles does.
    nlohmann::ordered_json node = {{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"projectId", "a1000000-0000-4000-8000-000000000001"}, {"parentId", folderId},
                                   {"name", "原型"}, {"type", "webDir"}, {"isDir", false}, {"size", zipBytes.size() + big.size()},
                                   {"files", {{"__overwrite__", true}, {"__dovo_html.zip", {{"url", *zip}, {"size", zipBytes.size()}}},
                                              {"images/big.png", {{"url", *image}, {"size", big.size()}}}}},
                                   {"preview", json::object()}, {"cmodif", 1700000000000}, {"modif", 1700000000000},
                                   {"key", "tessra-drop:job-1"},
                                   {"meta", {{"ext", "axure-web"}, {"metaVer", 2}, {"uploadDate", "2023-11-14T22:13:20Z"},
                                             {"uploadUserId", "u1"}, {"fileName", "原型"}}}};
    // The first save creates the node, a second one with the same key replaces it.
    for (const char* list : {"createIds", "updateIds"}) {
        SCOPED_TRACE(list);
        json saved;
        auto r = c.request(ctx_, "POST", "/anynode/set", {{"projectId", "a1000000-0000-4000-8000-000000000001"}, {"nodes", {node}}, {"uniqueBy", "key"}}, saved);
        ASSERT_TRUE(r.has_value()) << r.error().text();
        EXPECT_EQ(saved[list], json::array({"0f8fad5b-d9cb-469f-a165-70867728950e"}));
        node["id"] = "9b2d1c3e-0000-4000-8000-000000000000";  // the key decides, not the id
    }

    // Built from the id of the first save. The second save sent another id under the same key, so
    // this address works only if the node kept its first one.
    const std::string page = service_.url() + "/project/a1000000-0000-4000-8000-000000000001/" + folderId + "/0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        std::string url;
        int status;
        std::string body;
        std::string type;
    };
    // The second row shows that a percent-encoded path, its space written as %20, finds the UTF-8
    // name inside the archive. The last row uses the right folder and node ids under another
    // project and must still get 404.
    const std::vector<Case> cases = {
        {page, 200, start, "text/html; charset=utf-8"},
        {page + "/files/%E9%A1%B5%E9%9D%A2%201/data.js", 200, script, "text/javascript; charset=utf-8"},
        {page + "/images/big.png", 200, big, "image/png"},
        {page + "/missing.html", 404, "", ""},
        {service_.url() + "/project/p2/" + folderId + "/0f8fad5b-d9cb-469f-a165-70867728950e", 404, "", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.url);
        auto r = base::http::Client(10s).send(ctx_, base::http::Request{.url = k.url}, 1 << 20);
        ASSERT_TRUE(r.has_value()) << r.error().text();
        EXPECT_EQ(r->status, k.status);
        // The empty body and type in the 404 rows are not expectations, so these cases end with
        // the status.
        if (k.status != 200) continue;
        EXPECT_TRUE(r->body == k.body) << r->body.size() << " bytes";
        EXPECT_EQ(r->header("Content-Type"), k.type);
    }
}

TEST_F(BlobTest, AccessAndSpaceOfAProject) {
    tessra::Client c = uploader();
    json access, size;
    ASSERT_TRUE(c.request(ctx_, "POST", "/user/project-access", {{"projectIds", {"a1000000-0000-4000-8000-000000000001"}}}, access).has_value());
    EXPECT_EQ(access, json::parse(R"({"access": [{"role": 33}]})"));
    ASSERT_TRUE(c.request(ctx_, "POST", "/project/check-project-size", {{"projectId", "a1000000-0000-4000-8000-000000000001"}}, size).has_value());
    // Copied out because `size` is overwritten by the second answer. The upload of 1000 bytes must
    // raise the figure by exactly 1000; comparing doubles for equality works here because whole
    // numbers of up to 2^53 are held exactly.
    const double used = size["teamSizeUse"];
    ASSERT_TRUE(upload(std::string(1000, 'z')).has_value());
    ASSERT_TRUE(c.request(ctx_, "POST", "/project/check-project-size", {{"projectId", "a1000000-0000-4000-8000-000000000001"}}, size).has_value());
    EXPECT_EQ(size["teamSizeUse"].get<double>(), used + 1000);
    EXPECT_GT(size["teamSizeMax"].get<double>(), used + 1000);
}

// The MD5 is written as Base64 of its 16 raw bytes, the SHA-256 as Base58 of its 32 raw bytes. The
// expected hash of "abc" goes through tessra::Base58, which has its own table test below; the one
// for empty input is a literal and so depends on nothing else.
TEST(BlobDigests, KnownVectors) {
    auto abc = tessra::digests(base::Context(), "abc");
    ASSERT_TRUE(abc.has_value());
    EXPECT_EQ(abc->MD5, "kAFQmDzST7DWlj99KOF/cg==");
    // SHA-256("abc") = ba7816bf…15ad, written in Base58.
    EXPECT_EQ(abc->SHA256, tessra::Base58(std::string("\xba\x78\x16\xbf\x8f\x01\xcf\xea\x41\x41\x40\xde\x5d\xae\x22\x23"
                                                      "\xb0\x03\x61\xa3\x96\x17\x7a\x9c\xb4\x10\xff\x61\xf2\x00\x15\xad",
                                                      32)));
    auto empty = tessra::digests(base::Context(), "");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->MD5, "1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(empty->SHA256, "GKot5hBsd81kMupNCXHaqbhv3huEbxAFMLnpcX2hniwn");
}

// The context is cancelled before the call, so the result does not depend on how fast the hashing
// is. The error must be recognisable through base::is, and not merely by its text.
TEST(BlobDigests, ACancelledContextStopsThem) {
    base::Context ctx = base::Context::withCancel(base::Context());
    ctx.cancel();
    auto sums = tessra::digests(ctx, std::string(1 << 20, 'x'));
    ASSERT_FALSE(sums.has_value());
    EXPECT_TRUE(base::is(sums.error(), base::Canceled)) << sums.error().text();
}

// Each hook changes the ticket before the client receives it. `reachesStorage` tells who must
// refuse: the client, before any PUT, or the storage, after exactly one. Without that count a bad
// ticket that slipped past the client's checks could go unnoticed when the storage refuses it too.
TEST_F(BlobTest, TicketChecks) {
    struct Case {
        std::string name;
        std::function<void(json&)> hook;
        std::string error;  // empty: the upload succeeds
        bool reachesStorage;
    };
    // Returns a reference into the ticket, so the hooks edit the address in place; a copy from
    // get<std::string>() would leave the ticket as it was.
    auto url = [](json& t) -> std::string& { return t[0]["putObejctUrl"].get_ref<std::string&>(); };
    const std::vector<Case> cases = {
        {"object instead of an array", [](json& t) { t = json::object(); }, "JSON 字段 \"\" 的类型不正确：应为 array，实为 object", false},
        {"empty array", [](json& t) { t = json::array(); }, "上传凭证无效", false},
        {"empty key", [](json& t) { t[0]["key"] = ""; }, "上传凭证无效", false},
        {"MD5 in other letter case",
         [](json& t) {
             // Base64 tells upper and lower case apart, so a ticket whose MD5 differs only in case
             // belongs to other bytes and has to be refused. The cast to unsigned char keeps
             // std::isupper away from negative values, for which it is undefined.
             std::string md5 = t[0]["md5"];
             for (char& c : md5) c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
             t[0]["md5"] = md5;
         },
         "上传凭证无效", false},
        {"HTTPS in capitals", [&](json& t) { url(t).replace(0, 5, "HTTPS"); }, "", true},
        {"plain http", [&](json& t) { url(t).replace(0, 5, "http"); }, "上传服务必须使用 HTTPS", false},
        {"user information", [&](json& t) { url(t).replace(0, 8, "https://user@"); }, "上传服务必须使用 HTTPS", false},
        {"empty user information", [&](json& t) { url(t).replace(0, 8, "https://@"); }, "上传服务必须使用 HTTPS", false},
        {"no host", [](json& t) { t[0]["putObejctUrl"] = "https:///x"; }, "上传服务必须使用 HTTPS", false},
        {"not an address", [](json& t) { t[0]["putObejctUrl"] = "https://127.0.0.1:x/%zz"; }, "上传服务必须使用 HTTPS", false},
        {"altered signature", [&](json& t) { url(t).back() = url(t).back() == '0' ? '1' : '0'; }, "文件上传失败（403）", true},
    };
    // Every case uploads bytes of its own, so no case can meet an object that an earlier one
    // stored.
    unsigned seed = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.setTicketHook(c.hook);
        // The list of requests grows over the whole test, so each case counts from a mark taken
        // just before its upload.
        const auto before = service_.storageRequests().size();
        auto r = upload(randomBytes(1000, ++seed));
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value()) << r.error().text();
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().text(), c.error);
        }
        EXPECT_EQ(service_.storageRequests().size() - before, c.reachesStorage ? 1u : 0u);
    }
}

// The ticket's type goes out as the PUT's Content-Type whenever it is not empty. An empty type and
// a missing one are treated alike: the caller's type is used, "image/gif" here.
TEST_F(BlobTest, TheTicketsTypeWinsOverTheCallers) {
    struct Case {
        std::string name;
        std::optional<std::string> ticketType;  // nullopt: the key is left out
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"type of the ticket", "text/x-ticket", "text/x-ticket"},
        {"empty type", "", "image/gif"},
        {"no type", std::nullopt, "image/gif"},
    };
    unsigned seed = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook refers to the loop's `c`, which is fine only because each round sets a new hook
        // before it uploads.
        service_.setTicketHook([&](json& t) {
            if (c.ticketType) t[0]["type"] = *c.ticketType;
            else t[0].erase("type");
        });
        ASSERT_TRUE(upload(randomBytes(100, ++seed), "image/gif").has_value());
        EXPECT_EQ(service_.storageRequests().back().contentType, c.sent);
    }
}

// Refusals that sending again cannot mend end the upload at once: one PUT, no wait.
TEST_F(BlobTest, RefusedPuts) {
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::string error;  // empty: counts as stored
    };
    // Status and code must both fit for a blob to count as stored: 409 with another code fails,
    // and so does 404 with the right word in its body. The 307 row shows that a redirect is an
    // error and is not followed.
    const std::vector<Case> cases = {
        {"409 FileAlreadyExists", 409, "<Error><Code>FileAlreadyExists</Code></Error>", ""},
        {"409 without the code", 409, "<Error><Code>Conflict</Code></Error>", "文件上传失败（409）"},
        {"403", 403, "<Error><Code>AccessDenied</Code></Error>", "文件上传失败（403）"},
        {"400", 400, "<Error><Code>InvalidArgument</Code></Error>", "文件上传失败（400）"},
        {"404", 404, "FileAlreadyExists", "文件上传失败（404）"},
        {"redirect", 307, "", "文件上传失败（307）"},
    };
    unsigned seed = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.clearStorageFaults();
        // The fault covers one PUT only. A client that tried again would meet a working storage
        // and succeed, which the count of exactly one PUT and the empty list of waits would give
        // away.
        service_.addStorageFault({.status = c.status, .body = c.body, .times = 1});
        const std::string bytes = randomBytes(5000, ++seed);
        const auto putsBefore = service_.storageRequests().size();
        Reports reports;
        auto r = upload(bytes, "application/octet-stream", reports.callback());
        EXPECT_EQ(service_.storageRequests().size() - putsBefore, 1u);
        EXPECT_TRUE(waits_->empty());
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << r.error().text();
            ASSERT_FALSE(reports.all().empty());
            EXPECT_EQ(reports.all().back(), static_cast<std::int64_t>(bytes.size()));
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
}

// A PUT that fails on the way is sent again after a wait and then stores the blob; the count of bytes
// sent never goes back, and the same ticket serves while its address is valid.
TEST_F(BlobTest, TransientFailuresAreRetriedThenSucceed) {
    struct Case {
        std::string name;
        devservice::StorageFault fault;  // applies to the first PUT only
        int firstStatus;                 // as recorded: 0 for a connection reset
        std::optional<std::chrono::milliseconds> wait;  // nothing: about a second, with jitter
    };
    // A Retry-After is taken exactly, without jitter, up to a cap: 7 gives 7 s, and 3600 gives 30
    // s. The 500 row carries the text FileAlreadyExists to show that it counts only together with
    // 409.
    const std::vector<Case> cases = {
        // First, so that its PUT opens a connection: on a kept-alive one libcurl would itself send it again.
        {"reset after half the body", {.dropEvery = 1}, 0, std::nullopt},
        {"503 with Retry-After", {.status = 503, .retryAfter = "7"}, 503, 7s},
        {"503 with a Retry-After above the cap", {.status = 503, .retryAfter = "3600"}, 503, 30s},
        {"429", {.status = 429}, 429, std::nullopt},
        {"500", {.status = 500, .body = "FileAlreadyExists"}, 500, std::nullopt},
        {"408", {.status = 408}, 408, std::nullopt},
    };
    unsigned seed = 400;
    // A copy, because the loop sets `times` on the fault: one failure, after which the storage
    // works again.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        service_.clearStorageFaults();
        c.fault.times = 1;
        service_.addStorageFault(c.fault);
        // All clients from uploader() record into this one vector, so the waits of the case before
        // have to go.
        waits_->clear();
        const int tickets = count("/fs/token");
        const auto putsBefore = service_.storageRequests().size();
        const std::string bytes = randomBytes(2 << 20, ++seed);
        Reports reports;
        std::vector<int> retries;
        tessra::Client c2 = uploader();
        auto r = c2.uploadBlob(ctx_, bytes, "application/octet-stream", reports.callback(), "a1000000-0000-4000-8000-000000000001",
                               [&](int n) { retries.push_back(n); });
        ASSERT_TRUE(r.has_value()) << r.error().text();

        auto puts = service_.storageRequests();
        ASSERT_EQ(puts.size() - putsBefore, 2u);
        EXPECT_EQ(puts[putsBefore].status, c.firstStatus);
        EXPECT_EQ(puts.back().status, 200);
        auto stored = service_.object(puts.back().key);
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(stored->bytes == bytes);
        EXPECT_EQ(count("/fs/token") - tickets, 1);
        EXPECT_EQ(retries, std::vector<int>{1});
        ASSERT_EQ(waits_->size(), 1u);
        if (c.wait) {
            EXPECT_EQ(waits_->front(), *c.wait);
        } else {
            // The first wait is nominally one second, and the jitter may move it by a quarter
            // either way.
            EXPECT_GE(waits_->front(), 750ms);
            EXPECT_LE(waits_->front(), 1250ms);
        }
        auto values = reports.all();
        ASSERT_FALSE(values.empty());
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        // The search leaves out the last value, because the end of the input and the accepted
        // upload may both report the full count. Thus 100, 200, 300, 300 passes, while 100, 100,
        // 300, 300 fails. The check that `values` is not empty comes first, as end() - 1 needs at
        // least one element.
        EXPECT_EQ(std::adjacent_find(values.begin(), values.end() - 1), values.end() - 1) << "a count reported twice before the end";
        EXPECT_EQ(values.back(), static_cast<std::int64_t>(bytes.size()));
    }
}

TEST_F(BlobTest, RetriesStopAfterThreeWithGrowingWaits) {
    // No `times` is given, and the fault meets all four PUTs: the first try and three retries.
    service_.addStorageFault({.status = 503});
    std::vector<int> retries;
    auto r = uploader().uploadBlob(ctx_, randomBytes(1000, 31), "application/octet-stream", {}, "a1000000-0000-4000-8000-000000000001",
                                   [&](int n) { retries.push_back(n); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "文件上传失败（503）");
    EXPECT_EQ(service_.storageRequests().size(), 4u);
    EXPECT_EQ(retries, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(waits_->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The nominal waits are 1000, 2000 and 4000 ms, so with a quarter of jitter the ranges are
        // 750 to 1250, 1500 to 2500 and 3000 to 5000 ms. They are only recorded, not slept
        // through.
        const auto nominal = 1000ms * (1 << i);
        EXPECT_GE((*waits_)[i], nominal * 3 / 4) << i;
        EXPECT_LE((*waits_)[i], nominal * 5 / 4) << i;
    }
}

// A first try whose answer was lost although the object was stored: the retry meets the object.
TEST_F(BlobTest, AConflictOnARetryCountsAsStored) {
    const std::string bytes = randomBytes(3000, 36);
    // Puts the object in place. This upload is puts[0], so the failed try and its retry are
    // puts[1] and puts[2].
    ASSERT_TRUE(upload(bytes).has_value());
    service_.addStorageFault({.status = 502, .times = 1});
    Reports reports;
    auto r = upload(bytes, "application/octet-stream", reports.callback());
    ASSERT_TRUE(r.has_value()) << r.error().text();
    auto puts = service_.storageRequests();
    ASSERT_EQ(puts.size(), 3u);
    EXPECT_EQ(puts[1].status, 502);
    EXPECT_EQ(puts[2].status, 409);
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all().back(), 3000);
}

TEST_F(BlobTest, AnExpiredAddressGetsANewTicketBeforeTheRetry) {
    // Only the client's clock is moved below; the storage goes by its own and accepts the second
    // PUT. By the moved clock the second ticket looks expired as well, yet two ticket requests are
    // enough, because the address is judged before a retry and not when it arrives.
    service_.addStorageFault({.status = 503, .times = 1});
    tessra::Client c = uploader();
    // The first ticket's address is valid for an hour; two hours later it has expired.
    c.Blobs.WallClock = [] { return std::chrono::system_clock::now() + 2h; };
    auto r = c.uploadBlob(ctx_, randomBytes(1000, 32), "application/octet-stream", {}, "a1000000-0000-4000-8000-000000000001");
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(count("/fs/token"), 2);
    auto puts = service_.storageRequests();
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[1].status, 200);
}

// A transfer slower than an overall limit completes while it keeps moving; one that stops moving fails
// once it has stood still for the stall limit, on every try.
TEST_F(BlobTest, TransfersEndWhenTheyStopMovingNotAfterAFixedTime) {
    tessra::Client slow = uploader();
    slow.HTTP = base::http::Client(500ms);  // stands for the API's overall limit, which the PUT does not obey
    slow.Blobs.StallLimit = 10s;
    // Two million bytes at a million a second take about two seconds, four times the 500 ms limit.
    // The lower bound of 1500 ms leaves some room and still proves that the transfer outlived that
    // limit.
    service_.addStorageFault({.rate = 1'000'000});
    const std::string bytes = randomBytes(2'000'000, 33);
    const auto start = std::chrono::steady_clock::now();
    auto r = slow.uploadBlob(ctx_, bytes, "application/octet-stream", {}, "a1000000-0000-4000-8000-000000000001");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_GE(took, 1500ms);
    EXPECT_EQ(service_.storageRequests().size(), 1u);
    EXPECT_TRUE(waits_->empty());

    service_.clearStorageFaults();
    service_.addStorageFault({.delay = 1min});  // the server reads the head and then nothing
    tessra::Client stalling = uploader();
    stalling.Blobs.StallLimit = 300ms;
    std::vector<int> retries;
    const auto stallStart = std::chrono::steady_clock::now();
    auto stalled = stalling.uploadBlob(ctx_, randomBytes(1000, 34), "application/octet-stream", {}, "a1000000-0000-4000-8000-000000000001",
                                       [&](int n) { retries.push_back(n); });
    const auto stallTook = std::chrono::steady_clock::now() - stallStart;
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error().text(), "文件上传失败：" + base::http::Stalled.text());
    EXPECT_TRUE(is(stalled.error(), base::http::Stalled));
    EXPECT_EQ(retries, (std::vector<int>{1, 2, 3}));
    // Four tries, each of which must stand still for the full 300 ms, make at least 1.2 s. The
    // waits between them add nothing, as the recording hook returns at once.
    EXPECT_GE(stallTook, 4 * 300ms);
}

TEST_F(BlobTest, CancellingDuringTheWaitBeforeARetryIsPrompt) {
    service_.addStorageFault({.status = 503});
    tessra::Client c = uploader();
    // Assigning a whole new BlobTransfer also drops the recording hook that uploader() installed.
    // A nominal wait of 20 s leaves the cancellation as the only way to a prompt return.
    c.Blobs = tessra::BlobTransfer{.FirstWait = 20s};  // the real, sleeping wait
    std::atomic<bool> waiting = false;
    auto r = testsupport::expectPromptCancellation(
        [&](const base::Context& ctx) {
            return c.uploadBlob(ctx, randomBytes(1000, 35), "application/octet-stream", {}, "a1000000-0000-4000-8000-000000000001",
                                [&](int) { waiting = true; });
        },
        testsupport::settled([&] { return waiting.load(); }, 50ms));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().starts_with("文件上传失败：")) << r.error().text();
    // Still one PUT: the cancelled wait must not let the retry out.
    EXPECT_EQ(service_.storageRequests().size(), 1u);
}

TEST_F(BlobTest, TheSameBytesAgainMeetTheStoredObject) {
    const std::string bytes = randomBytes(10'000, 7);
    auto first = upload(bytes);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    Reports reports;
    auto second = upload(bytes, "application/octet-stream", reports.callback());
    ASSERT_TRUE(second.has_value()) << second.error().text();
    // The same bytes lead to the same address. The second PUT is refused with a real 409, not an
    // injected one, and the caller cannot tell it from a first upload, by the address or by the
    // final count.
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(service_.storageRequests().back().status, 409);
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all().back(), 10'000);
}

// A large blob asks first: the storage that has it already answers 409 from the head and the bytes stay
// here, yet progress ends with the blob's full count as for a sent blob, never above it.
TEST_F(BlobTest, ALargeBlobThatIsStoredAlreadyIsNotSentAgain) {
    const std::string bytes = randomBytes(2 << 20, 14);
    auto first = upload(bytes);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    // If this total is unchanged after the second upload, not one byte of its body arrived, which
    // the 409 alone would not show.
    const auto received = service_.storageBodyBytes();
    Reports reports;
    auto second = upload(bytes, "application/octet-stream", reports.callback());
    ASSERT_TRUE(second.has_value()) << second.error().text();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(service_.storageRequests().back().status, 409);
    EXPECT_EQ(service_.storageBodyBytes(), received);
    auto values = reports.all();
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), static_cast<std::int64_t>(bytes.size()));
}

// libcurl closes a connection on which the answer came before the body, so each stored blob sent again
// after the first opens a connection of its own; its TLS handshake resumes the first connection's session.
TEST_F(BlobTest, ConnectionsAfterAnAnswerBeforeTheBodyResumeTheTLSSession) {
    // The first round leaves one open connection, which serves the first repeat and is closed
    // after its early 409. The second and third repeats each open another, hence 3 - 1 = 2 new
    // ones. Only the very first connection made a full handshake, so all others count as resumed.
    // Every upload() has a client of its own, so both reuse and resumption have to work across
    // clients.
    const std::vector<std::string> blobs = {randomBytes(2 << 20, 16), randomBytes(2 << 20, 17), randomBytes(2 << 20, 18)};
    for (const auto& bytes : blobs) ASSERT_TRUE(upload(bytes).has_value());
    const auto before = service_.storageConnections();
    for (const auto& bytes : blobs) ASSERT_TRUE(upload(bytes).has_value());
    EXPECT_EQ(service_.storageConnections(), before + blobs.size() - 1);
    EXPECT_EQ(service_.storageResumedSessions(), service_.storageConnections() - 1);
}

// A storage that never answers "100 Continue" still gets the body once the client has waited, and
// judges an existing object after it.
TEST_F(BlobTest, AStorageThatIgnoresExpectGetsTheBodyAfterTheWait) {
    service_.setStorageIgnoresExpect(true);
    const std::string bytes = randomBytes(2 << 20, 15);
    // The same bytes go twice: the first round stores them, the second meets them. The body is
    // received in full both times, as a storage that gives no early answer cannot spare the client
    // from sending it.
    for (int status : {200, 409}) {
        SCOPED_TRACE(status);
        const auto received = service_.storageBodyBytes();
        Reports reports;
        const auto start = std::chrono::steady_clock::now();
        auto r = upload(bytes, "application/octet-stream", reports.callback());
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(r.has_value()) << r.error().text();
        EXPECT_EQ(service_.storageRequests().back().status, status);
        EXPECT_EQ(service_.storageBodyBytes() - received, bytes.size());
        EXPECT_GE(took, 300ms);
        ASSERT_FALSE(reports.all().empty());
        EXPECT_EQ(reports.all().back(), static_cast<std::int64_t>(bytes.size()));
    }
    EXPECT_TRUE(service_.object(onlyKey())->bytes == bytes);
}

// A refusal from the head ends the PUT before its body with the status, and is not tried again.
TEST_F(BlobTest, ARefusalBeforeTheBodyFailsWithItsStatus) {
    // Everything from the signature on is replaced by one that does not match, which works because
    // nothing needed follows it in the address. The client's own ticket checks look at other
    // things, so the refusal comes from the storage.
    service_.setTicketHook([](json& t) {
        std::string& url = t[0]["putObejctUrl"].get_ref<std::string&>();
        url = url.substr(0, url.find("signature=")) + "signature=" + std::string(64, '0');
    });
    Reports reports;
    auto r = upload(randomBytes(2 << 20, 16), "application/octet-stream", reports.callback());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "文件上传失败（403）");
    EXPECT_EQ(service_.storageBodyBytes(), 0u);
    EXPECT_EQ(service_.storageRequests().size(), 1u);
    // Reports count bytes of the body, so a PUT that ended at its head makes none.
    EXPECT_TRUE(reports.all().empty());
    EXPECT_TRUE(service_.objectKeys().empty());
}

TEST_F(BlobTest, CancellingWhileWaitingForContinueIsPrompt) {
    service_.addStorageFault({.delay = 1min});  // the storage takes its time to judge the head
    tessra::Client c = uploader();
    c.HTTP = c.HTTP.withExpectContinueWait(1min);  // so that the body is surely still held back
    std::atomic<std::int64_t> sent{0};
    // Progress cannot signal this moment, since the body is still held back. The test therefore
    // watches for the ticket request, which comes just before the PUT, and passes 300 ms to
    // settled so that the PUT can get under way.
    auto r = testsupport::expectPromptCancellation(
        [&](const base::Context& ctx) {
            return c.uploadBlob(ctx, randomBytes(2 << 20, 17), "application/octet-stream", [&](std::int64_t n) { sent = n; },
                                "a1000000-0000-4000-8000-000000000001");
        },
        testsupport::settled([&] { return count("/fs/token") == 1; }, 300ms));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().starts_with("文件上传失败：")) << r.error().text();
    EXPECT_EQ(sent.load(), 0);
    EXPECT_EQ(service_.storageBodyBytes(), 0u);
}

TEST_F(BlobTest, AFailedTransferIsWrapped) {
    // The address passes the ticket checks, but nothing is expected to listen on port 1. The error
    // then comes from the transfer and carries a cause, whereas a refusal by status has only its
    // number.
    service_.setTicketHook([](json& t) { t[0]["putObejctUrl"] = "https://127.0.0.1:1/x"; });
    auto r = upload("bytes");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().starts_with("文件上传失败：")) << r.error().text();
    EXPECT_NE(r.error().cause(), nullptr);
}

TEST_F(BlobTest, ProgressGrowsIsThrottledAndEndsWithTheFullCount) {
    const std::string bytes = randomBytes(16 << 20, 11);
    Reports reports;
    const auto start = std::chrono::steady_clock::now();
    auto r = upload(bytes, "application/octet-stream", reports.callback());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.has_value()) << r.error().text();
    auto values = reports.all();
    // Needed before the look at the last value but one below.
    ASSERT_GE(values.size(), 2u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GT(values.front(), 0);
    EXPECT_EQ(values.back(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(values[values.size() - 2], static_cast<std::int64_t>(bytes.size()));  // end of input, then accepted
    // One report per 100 ms at most, besides the first, the end of input and the final one.
    EXPECT_LE(values.size(), 3u + static_cast<std::size_t>(elapsed / 100ms)) << values.size() << " reports";
}

TEST_F(BlobTest, CancellingWhileTheBlobIsSentReturnsTheCancellationPromptly) {
    service_.addStorageFault({.stall = true, .stallAfter = 1 << 20});
    // 64 MiB against the 1 MiB that the server reads: the rest is far more than the socket buffers
    // are expected to hold, so sending comes to a halt long before the end.
    const std::string bytes = randomBytes(64 << 20, 13);
    std::atomic<std::int64_t> sent{0};
    tessra::Client c = uploader();
    // The server stops reading after 1 MiB: cancel once the body is on its way and has come to a halt.
    auto r = testsupport::expectPromptCancellation(
        [&](const base::Context& ctx) {
            return c.uploadBlob(ctx, bytes, "application/octet-stream", [&](std::int64_t n) { sent = n; },
                                "a1000000-0000-4000-8000-000000000001");
        },
        testsupport::settled([&] { return sent.load() > 0; }, 300ms));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().starts_with("文件上传失败：")) << r.error().text();
    // The part that did arrive must not have become an object.
    EXPECT_TRUE(service_.objectKeys().empty());
}

TEST_F(BlobTest, CancellingWhileWaitingForTheAnswerClosesTheConnectionAtOnce) {
    service_.addStorageFault({.hold = true});  // the body is read whole, and then no answer comes
    // 256 KiB, received in full before the cancellation: the condition below compares the
    // storage's byte count with exactly this size, so the cancel falls into the wait for the
    // answer and not into the sending.
    const std::string bytes = randomBytes(256 << 10, 19);
    tessra::Client c = uploader();
    auto r = testsupport::expectPromptCancellation(
        [&](const base::Context& ctx) {
            return c.uploadBlob(ctx, bytes, "application/octet-stream", {}, "a1000000-0000-4000-8000-000000000001");
        },
        [&] { return service_.storageBodyBytes() == bytes.size(); });
    ASSERT_FALSE(r.has_value());
    // The storage learns that the client went away only when its connection closes; one left open
    // would keep the server's side waiting for its minute of read time-out.
    auto gone = [&] {
        // A PUT whose connection ended before an answer is recorded with status 0.
        auto puts = service_.storageRequests();
        return !puts.empty() && puts.back().status == 0;
    };
    // Well below the server's minute of read time-out, so reaching `gone` in time shows that the
    // client closed the connection itself.
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!gone() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone()) << "the cancelled PUT's connection stayed open";
    EXPECT_TRUE(service_.objectKeys().empty());
}

TEST(BlobTransfer, AddressExpiryAndRetryAfter) {
    using std::chrono::system_clock;
    const system_clock::time_point t1000(std::chrono::seconds(1000));
    struct Expiry {
        std::string url;
        system_clock::time_point now;
        bool expired;
    };
    // At t1000 - 2min there are 120 s left and the address is good; at t1000 - 30s only 30 s are
    // left, which already counts as expired. The parameter's name matches in any letter case but
    // only as a whole, so x-expires does not count. A missing or unreadable time means expired,
    // which costs a new ticket at most and never a PUT to a dead address.
    const std::vector<Expiry> expiries = {
        {"https://s/k?expires=1000&signature=x", t1000 - 2min, false},
        {"https://s/k?signature=x&Expires=1000", t1000 - 2min, false},
        {"https://s/k?expires=1000&signature=x", t1000 - 30s, true},  // expires within a minute
        {"https://s/k?expires=1000", t1000 + 1s, true},
        {"https://s/k?expires=soon", t1000, true},
        {"https://s/k?x-expires=99999", t1000, true},
        {"https://s/k", t1000, true},
    };
    for (const auto& e : expiries) EXPECT_EQ(tessra::addressExpired(e.url, e.now), e.expired) << e.url;

    // Only a whole number of seconds is taken, with spaces around it allowed. Anything else, an
    // HTTP date included, gives nothing.
    EXPECT_EQ(tessra::retryAfter("7"), 7s);
    EXPECT_EQ(tessra::retryAfter(" 120 "), 120s);
    EXPECT_EQ(tessra::retryAfter(""), std::nullopt);
    EXPECT_EQ(tessra::retryAfter("-1"), std::nullopt);
    EXPECT_EQ(tessra::retryAfter("Wed, 21 Oct 2015 07:28:00 GMT"), std::nullopt);
}

TEST(ProgressReader, ReportsAtFirstThrottledAndAtTheEnd) {
    const std::string blob(1 << 20, 'x');
    std::vector<std::int64_t> reports;
    tessra::progressReader reader{.r = blob, .report = [&](std::int64_t n) { reports.push_back(n); }};
    char buffer[100];
    const auto start = std::chrono::steady_clock::now();
    std::size_t total = 0;
    // One MiB in reads of 100 bytes takes 10,486 reads, the last one of 76 bytes. The bound of
    // 20,000 ends the test if the reader never returns 0.
    for (int i = 0; i < 20'000; ++i) {
        std::size_t n = reader.Read(buffer);
        if (n == 0) break;
        total += n;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(total, blob.size());
    EXPECT_EQ(reader.n, static_cast<std::int64_t>(blob.size()));
    ASSERT_GE(reports.size(), 2u);
    // The first read is reported at once, without waiting for the throttle's interval.
    EXPECT_EQ(reports.front(), 100);
    EXPECT_EQ(reports.back(), static_cast<std::int64_t>(blob.size()));
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_LE(reports.size(), 3u + static_cast<std::size_t>(elapsed / 100ms));
}

TEST(ProgressReader, ARestartedBodyNeverReportsLess) {
    const std::string blob(10'000, 'y');
    std::vector<std::int64_t> reports;
    auto body = tessra::progressBody(blob, [&](std::int64_t n) { reports.push_back(n); });
    EXPECT_EQ(body.length, blob.size());
    char buffer[4000];
    // Each open() starts a reader at the beginning of the blob, while the reports of both readers
    // go to one callback. After the first reader's 8000 bytes the second passes 4000 again, and
    // reporting that would make the progress go back.
    auto first = body.open();
    EXPECT_EQ(first(buffer), 4000u);
    EXPECT_EQ(first(buffer), 4000u);
    auto again = body.open();  // the client sends the body again from its start
    std::size_t total = 0;
    for (int i = 0; i < 10; ++i) {
        std::size_t n = again(buffer);
        if (n == 0) break;
        total += n;
    }
    EXPECT_EQ(total, blob.size());
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 10'000);
}

TEST(ContentType, ExtensionsAndSniffing) {
    struct Case {
        std::string path;
        std::string bytes;
        std::string type;
    };
    // The length is given because the bytes contain zeros, at which a plain literal would be cut
    // off.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // A known extension decides before the bytes and in any letter case, so LOGO.PNG is a picture
    // whatever it holds. Only the last dot of the last path segment counts: "release.2/data" and
    // "dir.txt/" have no extension, and "archive.tar.gz" is gzip. Otherwise the bytes decide;
    // "<htmlx>" stays plain text because the tag's name goes on after "html".
    const std::vector<Case> cases = {
        {"release.2/data", png, "image/png"},
        {"release.2/data", "just words", "text/plain; charset=utf-8"},
        {"images/LOGO.PNG", "not really a picture", "image/png"},
        {"a/B.Js", "", "text/javascript; charset=utf-8"},
        {"a/page.HTML", "", "text/html; charset=utf-8"},
        {"archive.tar.gz", "", "application/gzip"},
        {"data.unknown", "GIF89a\x01\x00", "image/gif"},
        {"noext", "<!DOCTYPE html><html>", "text/html; charset=utf-8"},
        {"noext", " \r\n\t<p>text", "text/html; charset=utf-8"},
        {"noext", "<htmlx>", "text/plain; charset=utf-8"},
        {"noext", "<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
        {"noext", "%PDF-1.7", "application/pdf"},
        {"noext", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"noext", "RIFF\x10\x20\x30\x40WEBPVP8 ", "image/webp"},
        {"noext", std::string("\x00\x00\x00\x18" "ftypmp42\x00\x00\x00\x00mp42isom", 24), "video/mp4"},
        {"noext", std::string("PK\x03\x04\x14\x00", 6), "application/zip"},
        {"noext", std::string("\x00\x01\x02\x03\x04", 5), "application/octet-stream"},
        {"noext", "", "text/plain; charset=utf-8"},
        {"noext", std::string(512, ' ') + std::string(1, '\0'), "text/plain; charset=utf-8"},  // only 512 bytes count
        {"dir.txt/", std::string("\x00\x01", 2), "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " / " + c.type);
        EXPECT_EQ(tessra::contentType(c.path, c.bytes), c.type);
    }
}

TEST(Base58, Table) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Each leading zero byte becomes one '1', the digit for zero. 0x39 is 57, the highest digit
    // 'z', and 0x3a is 58, or 1 * 58 + 0, written "21". For 00 FF FF, 65535 = 19 * 3364 + 27 * 58
    // + 53 gives "LUv" behind the '1' of the zero byte.
    const std::vector<Case> cases = {
        {"", ""},
        {std::string("\x00\x00\x01", 3), "112"},
        {std::string("\x00", 1), "1"},
        {std::string("\x00\x00\x00", 3), "111"},
        {"\x39", "z"},
        {"\x3a", "21"},
        {"hello world", "StV1DL6CwTryKyV"},
        {std::string("\x00\xff\xff", 3), "1LUv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tessra::Base58(c.bytes), c.text);
    }
}

}  // namespace
