// The login flow and the account against devservice: starting, polling, accepting and dropping logins,
// the account check at start-up and the avatar.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <iterator>


#include "controller_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace apptest;

struct Login : ControllerTest {
    void SetUp() override {
        ControllerTest::SetUp();
        start();
    }
    // Approves the pending login on the service as the login page's button does.
    bool approvePending() { return service.approve(d->pending->Key, d->pending->Code, userA); }
    void later(std::chrono::seconds s) { clock += s; }
};

TEST_F(Login, ApprovedLoginIsAcceptedWithItsTeamsAndDestination) {
    d->startLogin();
    ASSERT_NE(d->pending, nullptr);
    ASSERT_EQ(h.openedUrls().size(), 1u);
    EXPECT_NE(h.openedUrls()[0].find("key=" + d->pending->Key), std::string::npos);
    EXPECT_TRUE(d->loginChecking) << "the first poll goes out at once";
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->err, "");
    ASSERT_TRUE(approvePending());
    later(3s);
    d->checkLogin();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->pending, nullptr);
    EXPECT_FALSE(d->state.Auth.Token.empty());
    EXPECT_EQ(d->state.Auth.User.ID, userA);
    ASSERT_EQ(d->teams.size(), 2u);
    EXPECT_EQ(d->teamID, d->teams[0].ID) << "the first team is chosen";
    std::ifstream file(dir.path() / "state.json");
    const auto stored = nlohmann::json::parse(file);
    EXPECT_EQ(stored["selection"]["teamId"], d->teamID);
    EXPECT_NE(stored["auth"]["token"], d->state.Auth.Token) << "the token is kept protected";
}

TEST_F(Login, PollsFollowTheCadenceAndExpire) {
    d->startLogin();
    ASSERT_TRUE(idle());
    const int first = count("/auth/remote-login");
    EXPECT_EQ(first, 1);
    later(2s);
    d->checkLogin();  // too soon
    EXPECT_FALSE(d->loginChecking);
    later(1s);
    d->checkLogin();
    EXPECT_TRUE(d->loginChecking);
    d->checkLogin();  // one at a time
    ASSERT_TRUE(idle());
    EXPECT_EQ(count("/auth/remote-login"), 2);
    later(600s);
    d->checkLogin();
    EXPECT_EQ(d->pending, nullptr);
    EXPECT_EQ(d->err, "授权已过期，请重新发起网页授权");
}

TEST_F(Login, TwoQuickLoginsLeaveOnlyTheSecond) {
    service.addFault({.path = "/auth/remote-login", .delay = 300ms, .times = 1});
    d->startLogin();
    const auto first = d->pending;
    ASSERT_TRUE(service.approve(first->Key, first->Code, userA));
    d->startLogin();  // while the first one's poll is in flight
    const auto second = d->pending;
    ASSERT_NE(first, second);
    ASSERT_NE(first->Key, second->Key);
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->pending, second);
    EXPECT_EQ(d->state.Auth.Token, "") << "the first login's outcome is dropped";
    EXPECT_EQ(h.openedUrls().size(), 2u);
}

TEST_F(Login, ALatePollOutcomeIsDropped) {
    service.addFault({.path = "/auth/remote-login", .delay = 300ms, .times = 1});
    d->startLogin();
    ASSERT_TRUE(approvePending());
    d->cancelLogin();
    EXPECT_FALSE(d->loginChecking);
    ASSERT_TRUE(pumpUntil([&] { return d->tasks.idle(); }));  // the late outcome came and was dropped
    EXPECT_EQ(d->state.Auth.Token, "");
    EXPECT_EQ(d->err, "");
}

TEST_F(Login, TheRetryNoticeGoesAtTheNextNotYet) {
    service.addFault({.path = "/auth/remote-login", .status = 500, .times = 1});
    d->startLogin();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->err, "暂时无法检测授权，将自动重试：服务请求失败（500）");
    ASSERT_NE(d->pending, nullptr);
    later(3s);
    d->checkLogin();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->err, "");
}

TEST_F(Login, ABrowserThatCannotOpenDropsOnlyTheLoginScreensLogin) {
    h.setOpenUrlError("没有浏览器");
    d->startLogin();
    EXPECT_EQ(d->pending, nullptr);
    EXPECT_EQ(d->err, "无法打开浏览器：没有浏览器");
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->err, "无法打开浏览器：没有浏览器") << "the dropped login's first poll is not applied";

    saveSignedIn();
    stop();
    start();
    d->switchUser();  // the account menu's way: the unseen login is dropped too
    EXPECT_EQ(d->state.Auth.Token, "");
    EXPECT_EQ(d->pending, nullptr);
    EXPECT_EQ(d->err, "无法打开浏览器：没有浏览器");
    EXPECT_EQ(saved().Auth.Token, "");
}

TEST_F(Login, ForgettingTheAccountCancelsAPendingLogin) {
    d->startLogin();  // its first poll is on its way
    const auto login = d->pending;
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(service.approve(login->Key, login->Code, userA));
    d->resetAccount();
    EXPECT_EQ(d->pending, nullptr);
    EXPECT_FALSE(d->loginChecking);
    ASSERT_TRUE(idle());
    d->checkLogin();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->state.Auth.Token, "") << "the forgotten login, approved meanwhile, signed nobody in";
}

// A save that fails while the account check or the first team's choice applies stays shown: the job
// that follows (the project list) would otherwise clear it before anyone saw it.
TEST_F(Login, AFailedSaveStaysShownAfterTheJobThatFollows) {
    saveSignedIn();
    stop();
    start();
    ASSERT_TRUE(idle());
    const auto blocked = dir.path() / "blocked";
    std::ofstream(blocked) << "x";
    testsupport::ScopedEnv elsewhere{"TESSRA_DROP_CONFIG_DIR", (blocked / "sub").c_str()};
    for (const bool accountCheck : {true, false}) {
        SCOPED_TRACE(accountCheck ? "the account check saves the profile" : "the first team is chosen and saved");
        d->err.clear();
        const int lists = count("/project/team-projects");
        if (accountCheck) {
            d->detect();
        } else {
            d->teamID.clear();
            d->autoSelectTeam();
        }
        ASSERT_TRUE(idle());
        EXPECT_TRUE(d->err.starts_with("无法保存设置：")) << d->err;
        EXPECT_EQ(count("/project/team-projects"), lists + 1) << "the project list still loaded";
    }
}

TEST_F(Login, ClosingTheWindowDuringAPollTouchesNothing) {
    service.addFault({.path = "/auth/remote-login", .delay = 300ms, .times = 1});
    d->startLogin();
    ASSERT_TRUE(approvePending());
    const auto polled = d->pending;
    d->stop();
    pumpUntil([&] { return d->tasks.idle(); });
    EXPECT_TRUE(d->loginChecking) << "the outcome was not applied";
    EXPECT_EQ(d->pending, polled);
    EXPECT_EQ(d->state.Auth.Token, "");
}

TEST_F(Login, TheServiceUnreachableKeepsTheAccount) {
    saveSignedIn();
    stop();
    start();
    service.stop();
    d->detect();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(d->err.starts_with("无法连接Tessra服务：")) << d->err;
    EXPECT_FALSE(d->state.Auth.Token.empty());
    EXPECT_FALSE(saved().Auth.Token.empty());
}

TEST_F(Login, DetectStoresTheProfileOfTheSameUserOnly) {
    saveSignedIn();
    stop();
    start();
    d->state.Auth.User.Name = "旧名";
    d->detect();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->state.Auth.User.Name, "张三");
    EXPECT_EQ(d->teams.size(), 2u);

    d->state.Auth.User.ID = "someone-else";
    d->state.Auth.User.Name = "旧名";
    d->detect();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->state.Auth.User.Name, "旧名") << "another user's profile is not taken";
    EXPECT_EQ(d->teams.size(), 2u) << "the teams still are";
}

TEST_F(Login, NoTokenNoServiceCall) {
    d->detect();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Login, TheSettingsErrorOfStartUpSurvivesTheAccountCheck) {
    saveSignedIn();
    stop();
    start();
    d->err = d->startupErr = "无法读取设置：字段类型不正确";  // as a half-readable state file leaves it
    d->detect();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->err, "无法读取设置：字段类型不正确");
    EXPECT_EQ(d->teams.size(), 2u);
    d->err.clear();  // closed by the user: the next job starts without it
    d->detect();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->err, "") << "not brought back";
}

TEST(AvatarURL, Rules) {
    struct Case {
        const char* avatar;
        const char* url;
    };
    const Case cases[] = {
        {R"({"__p": "P", "48": "a", "128": "b"})", "Pb"},
        {R"({"__p": "P", "48": "a"})", "Pa"},
        {R"({"__p": "P", "256": "c"})", "Pc"},
        {R"({"128": "b"})", "b"},
        {R"({"__p": "P", "128": ""})", ""},
        {R"({"__p": "P"})", ""},
        {"not json", ""},
        {"[1]", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(app::avatarURL(c.avatar), c.url) << c.avatar;
}

TEST_F(Login, ANewerAvatarWinsOverALateDownload) {
    auto pictures = previewsim::Server::start({{"old.png", png(10, 10)}, {"new.png", png(20, 20)}});
    ASSERT_TRUE(pictures.has_value());
    (*pictures)->setRule("/old.png", {.delay = 400ms});
    const std::string base = (*pictures)->root();
    d->state.Auth.User.Avatar = nlohmann::json{{"__p", base}, {"128", "old.png"}}.dump();
    d->loadAvatar();
    d->state.Auth.User.Avatar = nlohmann::json{{"__p", base}, {"128", "new.png"}}.dump();
    d->loadAvatar();
    ASSERT_TRUE(pumpUntil([&] { return d->tasks.idle(); }));
    ASSERT_TRUE(d->avatar.has_value());
    EXPECT_EQ(d->avatar->size(), (kit::Size{20, 20}));

    d->state.Auth.User.Avatar = nlohmann::json{{"__p", base}, {"128", "missing.png"}}.dump();
    d->loadAvatar();
    EXPECT_FALSE(d->avatar.has_value()) << "dropped at once";
    ASSERT_TRUE(pumpUntil([&] { return d->tasks.idle(); }));
    EXPECT_FALSE(d->avatar.has_value()) << "a 404 gives no picture";
}

TEST_F(Login, AvatarPicturesOfTheService) {
    struct Case {
        const char* file;
        std::optional<kit::Size> size;
    };
    const Case cases[] = {
        {"designer.png", kit::Size{96, 96}},
        {"viewer.jpg", kit::Size{40, 60}},  // turned upright by its EXIF orientation
        {"large.png", std::nullopt},        // over 4 MiB
        {"missing.png", std::nullopt},      // 404
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        d->state.Auth.User.Avatar = nlohmann::json{{"__p", service.url() + "/avatars/"}, {"128", c.file}}.dump();
        d->loadAvatar();
        ASSERT_TRUE(pumpUntil([&] { return d->tasks.idle(); }));
        ASSERT_EQ(d->avatar.has_value(), c.size.has_value());
        if (c.size) {
            EXPECT_EQ(d->avatar->size(), *c.size);
        }
    }
}

}  // namespace
