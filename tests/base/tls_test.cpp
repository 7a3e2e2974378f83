// TLS trust of the HTTP client: the system store, plus the CAs of the file that CURL_CA_BUNDLE names.
// The peer is the devservice's object storage, whose certificate a CA of its own run signs.
#include "base/http.h"

#include <gtest/gtest.h>

#include <thread>

#include "devservice.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* s : {&service_, &other_}) {
            auto port = s->start();
            ASSERT_TRUE(port.has_value()) << port.error().text();
        }
    }
    // A GET to an address of object storage that does not exist: an answer (404) means the TLS
    // handshake, with verification, succeeded.
    base::Result<base::http::Response> get(const std::string& host = "127.0.0.1") const {
        std::string url = service_.storageUrl();
        url.replace(url.find("127.0.0.1"), 9, host);
        return base::http::Client(10s).send(ctx_, base::http::Request{.url = url + "/missing"}, 1024);
    }

    devservice::Service service_, other_;
    base::Context ctx_ = base::Context::withTimeout(base::Context(), 20s);
};

TEST_F(TlsTest, TheCAOfCurlCaBundleIsTrusted) {
    testsupport::ScopedEnv trust("CURL_CA_BUNDLE", service_.caFile().c_str());
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto r = get(host);
        ASSERT_TRUE(r.has_value()) << r.error().text();
        EXPECT_EQ(r->status, 405);  // object storage takes PUTs only
    }
}

TEST_F(TlsTest, AnUnknownIssuerIsRefused) {
    testsupport::TempDir dir;
    const std::string missing = (dir.path() / "none.pem").string();
    struct Case {
        std::string name;
        const char* bundle;  // nullptr: the variable is not set
    };
    const std::string otherCA = other_.caFile();
    const std::vector<Case> cases = {
        {"no variable", nullptr},
        {"empty variable", ""},
        {"missing file", missing.c_str()},
        {"a folder", dir.path().c_str()},
        {"another CA", otherCA.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedEnv env("CURL_CA_BUNDLE", c.bundle);
        auto r = get();
        ASSERT_FALSE(r.has_value()) << "status " << r->status;
        EXPECT_TRUE(r.error().text().starts_with("网络错误：")) << r.error().text();
    }
    // The same server is trusted once its own CA is named.
    testsupport::ScopedEnv env("CURL_CA_BUNDLE", service_.caFile().c_str());
    EXPECT_TRUE(get().has_value());
}

// Each thread keeps connections of its own, so a request on another thread opens a new connection: its
// handshake resumes the TLS session of the first one.
TEST_F(TlsTest, ANewConnectionResumesTheSessionOfAnEarlierOne) {
    testsupport::ScopedEnv trust("CURL_CA_BUNDLE", service_.caFile().c_str());
    for (int i = 0; i < 2; ++i) {
        std::thread([&] {
            auto r = get();
            ASSERT_TRUE(r.has_value()) << r.error().text();
        }).join();
    }
    EXPECT_EQ(service_.storageConnections(), 2u);
    EXPECT_EQ(service_.storageResumedSessions(), 1u);
}

}  // namespace
