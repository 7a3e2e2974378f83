// A devservice on 127.0.0.1 with a small seeded world, and a client pointed at it.
#pragma once

#include <gtest/gtest.h>

#include "devservice.h"
#include "tessra/client.h"

namespace tessra_test {

// Loads a fixed JSON world into a devservice, starts it and issues a token for u1 before each
// test. Tests then build clients from that or another token and count the requests the service has
// recorded.
inline const char* seedJSON = R"({
  "users": [{"id": "u1", "name": "张三", "email": "z@example.com", "avatar": "{}"},
            {"id": "u2", "name": "李四", "email": "l@example.com"}],
  "teams": [{"id": "t1", "name": "设计组", "members": {"u1": 64, "u2": 32}}],
  "projects": [{"id": "a1000000-0000-4000-8000-000000000001", "teamId": "t1", "name": "官网", "members": {"u1": 33}},
               {"id": "a2000000-0000-4000-8000-000000000002", "teamId": "t1", "name": "后台", "members": {"u1": 32}}],
  "folders": [{"id": "f1000000-0000-4000-8000-000000000001", "projectId": "a1000000-0000-4000-8000-000000000001", "name": "首页"}]
})";

class ServiceTest : public ::testing::Test {
protected:
    // gtest makes a new fixture object for each test, so seeded data and recorded requests do not
    // carry over. A failed ASSERT here skips the test body.
    void SetUp() override {
        ASSERT_TRUE(service_.seed(nlohmann::json::parse(seedJSON)).has_value());
        auto port = service_.start();
        ASSERT_TRUE(port.has_value()) << port.error().text();
        token_ = service_.issueToken("u1");
    }
    // A client of the given mode whose API base is the devservice.
    tessra::Client client(const std::string& token, bool developerMode = false) const {
        tessra::Auth auth;
        auth.Token = token;
        tessra::Client c = tessra::NewClient(tessra::Settings{.DeveloperMode = developerMode}, auth);
        // Redirected after construction; the client's other addresses stay as NewClient set them.
        c.APIURL = service_.url();
        return c;
    }
    int count(const std::string& path) const {
        int n = 0;
        // The comparison adds 1 or 0, so just an exact match of the path counts.
        for (const auto& r : service_.requests()) n += r.path == path;
        return n;
    }

    devservice::Service service_;
    std::string token_;
    base::Context ctx_;
};

}  // namespace tessra_test
