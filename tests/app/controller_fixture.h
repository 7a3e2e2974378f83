// A controller record on the headless kit application, with its own configuration folder, a devservice
// as the service and preview-sim servers for local previews. The record's clock is the test's.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QBuffer>
#include <QImage>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/desktop.h"
#include "devservice.h"
#include "kit/harness.h"
#include "preview_sim.h"
#include "pump.h"
#include "support/temp_dir.h"
#include "tessra/state.h"

namespace apptest {

using namespace std::chrono_literals;

inline constexpr const char* teamA = "7d1c1a52-0000-4000-8000-00000000000a";
inline constexpr const char* teamB = "7d1c1a52-0000-4000-8000-00000000000b";
inline constexpr const char* projectA1 = "5a1e4c33-0000-4000-8000-0000000000a1";
inline constexpr const char* projectA2 = "5a1e4c33-0000-4000-8000-0000000000a2";
inline constexpr const char* folderHome = "f01de000-0000-4000-8000-000000000001";
inline constexpr const char* folderSub = "f01de000-0000-4000-8000-000000000002";
inline constexpr const char* folderOther = "f01de000-0000-4000-8000-000000000003";
inline constexpr const char* userA = "u5e70000-0000-4000-8000-00000000000a";

// A PNG of the given size in one colour.
inline std::string png(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

inline nlohmann::json seedWorld() {
    return nlohmann::json::parse(fmt::format(R"({{
      "users": [{{"id": "{u}", "name": "张三", "email": "z@example.com", "avatar": "{{}}"}}],
      "teams": [{{"id": "{ta}", "name": "设计组", "members": {{"{u}": 64}}}},
                {{"id": "{tb}", "name": "市场组", "members": {{"{u}": 64}}}}],
      "projects": [{{"id": "{pa1}", "teamId": "{ta}", "name": "官网", "members": {{"{u}": 64}}}},
                   {{"id": "{pa2}", "teamId": "{ta}", "name": "后台", "members": {{"{u}": 32}}}}],
      "folders": [{{"id": "{fh}", "projectId": "{pa1}", "name": "首页"}},
                  {{"id": "{fs}", "projectId": "{pa1}", "parentId": "{fh}", "name": "子页"}},
                  {{"id": "{fo}", "projectId": "{pa2}", "name": "其他"}}]
    }})",
        fmt::arg("u", userA), fmt::arg("ta", teamA), fmt::arg("tb", teamB), fmt::arg("pa1", projectA1),
        fmt::arg("pa2", projectA2), fmt::arg("fh", folderHome), fmt::arg("fs", folderSub), fmt::arg("fo", folderOther)));
}

class ControllerTest : public ::testing::Test {
protected:
    testsupport::ConfigDir dir;
    base::Context ctx = base::Context::withCancel(base::Context());
    // What the window shows: nothing unless a test draws the record's screens.
    std::function<void(kit::Ui&)> draw;
    kit::Harness h{[this](kit::Ui& ui) {
                       if (draw) draw(ui);
                   },
                   kit::HarnessOptions{.size = {200, 100}}};
    devservice::Service service;
    std::unique_ptr<app::desktop> d;
    app::desktop::Clock::time_point clock = app::desktop::Clock::now();

    void SetUp() override {
        ASSERT_TRUE(service.seed(seedWorld()).has_value());
        auto port = service.start();
        ASSERT_TRUE(port.has_value()) << port.error().text();
    }
    void TearDown() override { stop(); }

    // Builds the record from the state file as the program does, pointed at the devservice.
    void start() {
        ctx = base::Context::withCancel(base::Context());  // the last record's was cancelled when it stopped
        d = app::newDesktop(h.app(), ctx);
        d->win = &h.window();
        d->loginClock = [this] { return clock; };
        d->newClient = [this](const tessra::Settings& s, const tessra::Auth& a) {
            tessra::Client c = tessra::NewClient(s, a);
            c.APIURL = service.url();
            c.WebURL = service.url();  // it also serves the pages of uploaded prototypes
            return c;
        };
    }
    // Writes a state file signed in as the seeded user, with `selection`.
    void saveSignedIn(tessra::Selection selection = {}) {
        tessra::State s;
        s.Auth = {.Token = service.issueToken(userA),
                  .User = {.ID = userA, .Name = "张三"},
                  .Server = std::get<0>(s.Settings.Servers())};
        s.Selection = std::move(selection);
        ASSERT_TRUE(tessra::Save(s).has_value());
    }
    // The state file once the record's saves are done.
    tessra::State saved() {
        if (d) {
            EXPECT_TRUE(pumpUntil([&] { return !d->saving(); }));
        }
        return tessra::Load().first;
    }

    void stop() {
        if (!d) return;
        d->stop();
        pumpUntil([&] { return d->tasks.idle(); });
    }
    template <class F>
    bool pumpUntil(F done, std::chrono::milliseconds within = std::chrono::seconds(60)) {
        return apptest::pumpUntil(h, done, within);
    }
    void pumpFor(std::chrono::milliseconds span) { apptest::pumpFor(h, span); }
    bool idle() {
        return pumpUntil([&] { return !d->busy && !d->scanning && !d->loginChecking && !d->saving(); });
    }
    int count(const std::string& path) const {
        int n = 0;
        for (const auto& r : service.requests()) n += r.path == path;
        return n;
    }
};

}  // namespace apptest
