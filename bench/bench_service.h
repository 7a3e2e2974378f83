// A fresh devservice for publishing benchmarks: one user who may edit one project.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "devservice.h"
#include "tessra/client.h"

namespace benchsupport {

inline const char* project = "0a1b2c3d-0000-4000-8000-000000000001";

// A seeded service with one user who may edit the project, and that user's token.
struct service {
    devservice::Service s;
    std::string token;

    bool start() {
        std::string seed = std::string(R"({"users":[{"id":"u1","name":"u"}],"teams":[{"id":"t1","name":"t","members":{"u1":64}}],)") +
                           R"("projects":[{"id":")" + project + R"(","teamId":"t1","name":"p","members":{"u1":64}}]})";
        if (!s.seed(nlohmann::json::parse(seed)) || !s.start()) return false;
        token = s.issueToken("u1");
        return true;
    }

    tessra::Client client() const {
        tessra::Auth auth;
        auth.Token = token;
        auth.User.ID = "u1";
        tessra::Client c = tessra::NewClient(tessra::Settings{}, auth);
        c.APIURL = c.WebURL = s.url();
        c.FSURL = s.storageUrl();
        return c;
    }
};

}  // namespace benchsupport
