// Signing in, saving and starting while the desktop's secret store misbehaves (a fake Secret Service
// on a private session bus): the interface thread never waits for the store, and no token is lost.
// Each test needs a process of its own (GLib and libsecret keep the first session bus of a process):
// ctest runs them one by one.
// GLib's headers first: Qt's `signals` keyword would break them.
#include "support/fake_secret_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/secret.h"
#include "base/secret_service.h"
#include "controller_fixture.h"

namespace {

using namespace apptest;
using testsupport::FakeSecretStore;
using testsupport::ScopedEnv;
using Clock = std::chrono::steady_clock;

struct StoreFlow : ControllerTest {
    std::filesystem::path file() const { return dir.path() / "state.json"; }
    // The state file as written (the account of the test's service is not one that loading keeps).
    nlohmann::json stored() {
        if (d) {
            EXPECT_TRUE(pumpUntil([&] { return !d->saving(); }));
        }
        std::ifstream in(file());
        return nlohmann::json::parse(in);
    }
    std::string storedToken() { return stored()["auth"]["token"]; }
    // The stored token opened with the key file alone, as a session without a Secret Service would.
    std::string tokenFromKeyFile() {
        const std::string sealed = storedToken();
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        auto plain = base::secret::unprotect(sealed, tessra::tokenKeyPath(file()));
        return plain ? *plain : "(" + plain.error().text() + ")";
    }
    // Signs in through the login flow; returns once the account is shown, its save possibly still
    // waiting for the store.
    bool signIn() {
        d->startLogin();
        if (!pumpUntil([&] { return !d->loginChecking; })) return false;
        if (!service.approve(d->pending->Key, d->pending->Code, userA)) return false;
        clock += 3s;
        d->checkLogin();
        return pumpUntil([&] { return !d->state.Auth.Token.empty(); });
    }
};

// A store that never answers, or answers after D-Bus has given up: the sign-in shows at once, the
// window keeps running, the token is saved with the key file once the store's time is up, and later
// saves do not ask the store again.
struct SilentStoreFlow : StoreFlow, ::testing::WithParamInterface<int> {};  // the seconds of delay; 0: never

TEST_P(SilentStoreFlow, SignInShowsAtOnceAndIsSavedWhenTheStoreDoesNotAnswer) {
    if (auto why = FakeSecretStore::unavailable()) GTEST_SKIP() << *why;
    FakeSecretStore store(GetParam() == 0 ? "hang" : "delay", GetParam());
    ASSERT_TRUE(store.ready());
    start();
    ASSERT_TRUE(signIn());
    EXPECT_TRUE(d->saving()) << "the store holds the save, not the window";
    // A round of frames and posted steps that waited for the store would end only with the store's
    // time-out, and the save with it.
    pumpFor(200ms);
    EXPECT_TRUE(d->saving()) << "the interface thread waited for the store";
    ASSERT_TRUE(pumpUntil([&] { return !d->saving(); }));
    EXPECT_EQ(d->err, "");
    EXPECT_EQ(tokenFromKeyFile(), d->state.Auth.Token);

    const auto asked = store.calls();
    ASSERT_FALSE(asked.empty());
    ASSERT_TRUE(idle());  // the teams load and a team is chosen and saved
    d->chooseTeam(teamB);
    ASSERT_TRUE(idle());
    EXPECT_EQ(stored()["selection"]["teamId"], teamB);
    EXPECT_EQ(store.calls(), asked) << "the failed store is not asked again";
}

INSTANTIATE_TEST_SUITE_P(NeverOrAfterDBusGaveUp, SilentStoreFlow, ::testing::Values(0, 30));

// The desktop asks for a password for a new keyring and the user closes that prompt: the token goes to
// the key file, and the saves that follow (the team, the project) bring no second prompt.
TEST_F(StoreFlow, DismissedPromptIsNotShownAgain) {
    if (auto why = FakeSecretStore::unavailable()) GTEST_SKIP() << *why;
    FakeSecretStore store("refuse");
    ASSERT_TRUE(store.ready());
    start();
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(idle());
    d->chooseTeam(teamA);
    ASSERT_TRUE(idle());
    d->chooseProject(projectA1);
    ASSERT_TRUE(idle());
    EXPECT_EQ(stored()["selection"]["projectId"], projectA1);
    EXPECT_EQ(store.count("Prompt"), 1);
    EXPECT_EQ(tokenFromKeyFile(), d->state.Auth.Token);
}

// The window is closed while the save waits for the store: the save takes the key file at once and
// the sign-in is kept.
TEST_F(StoreFlow, ClosingWhileTheStoreWaitsKeepsTheToken) {
    if (auto why = FakeSecretStore::unavailable()) GTEST_SKIP() << *why;
    FakeSecretStore store("hang");
    ASSERT_TRUE(store.ready());
    start();
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pumpUntil([&] { return !store.calls().empty(); }));
    ASSERT_TRUE(d->saving());
    const std::string token = d->state.Auth.Token;
    const auto closed = Clock::now();
    stop();
    EXPECT_LT(Clock::now() - closed, base::secret::detail::serviceAnswerTime) << "closing waited for the store";
    d.reset();
    EXPECT_EQ(tokenFromKeyFile(), token);
}

// Start-up with a stored token never waits for the store: a token the key file opens is there at the
// first frame without a word to the store; one that only the store could open leaves the window drawing
// while the store is asked, then signed out with the stored value as it was.
TEST_F(StoreFlow, StartUpDoesNotWaitForTheStore) {
    if (auto why = FakeSecretStore::unavailable()) GTEST_SKIP() << *why;
    {
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        saveSignedIn({.TeamID = teamA});
    }
    FakeSecretStore store("hang");
    ASSERT_TRUE(store.ready());
    start();
    ASSERT_TRUE(pumpUntil([&] { return !d->openingToken; }));
    EXPECT_FALSE(d->state.Auth.Token.empty());
    EXPECT_EQ(d->teamID, teamA);
    EXPECT_TRUE(store.calls().empty());
    stop();
    d.reset();

    std::filesystem::remove(tessra::tokenKeyPath(file()));  // the key is elsewhere (another session's)
    const std::string before = storedToken();
    start();
    // The store never answers, so the token is still being opened only if neither start-up nor a frame
    // waited for it: such a wait would have ended with the store's time-out, the opening with it.
    EXPECT_TRUE(d->openingToken) << "start-up waited for the store";
    const int frames = h.frames();
    h.frame();
    EXPECT_GT(h.frames(), frames);
    EXPECT_TRUE(d->openingToken) << "the frame waited for the store";
    ASSERT_TRUE(pumpUntil([&] { return !d->openingToken; }));
    EXPECT_FALSE(store.calls().empty());
    EXPECT_EQ(d->state.Auth.Token, "") << "signed out for this run";
    d->state.Settings.Theme = "dark";
    d->persist();
    EXPECT_EQ(stored()["settings"]["theme"], "dark");
    EXPECT_EQ(storedToken(), before) << "the stored token is kept as it was";
}

}  // namespace
