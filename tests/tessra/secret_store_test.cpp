// Protecting the token when the desktop's Secret Service misbehaves: it never answers, answers after
// D-Bus has given up, or has its prompt dismissed. Each case runs its own session bus with a fake
// service (tests/support/fake_secret_service.py), and needs a process of its own (GLib and libsecret
// keep the first session bus of a process): ctest runs them one by one.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/secret.h"
#include "base/secret_service.h"
#include "support/fake_secret_store.h"
#include "support/temp_dir.h"

namespace {

namespace secret = base::secret;
using Clock = std::chrono::steady_clock;
using testsupport::FakeSecretStore;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Opens `text` with the key file alone, as a session without any Secret Service would.
std::string openWithFile(const std::string& text, const std::filesystem::path& keyFile) {
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    auto plain = secret::unprotect(text, keyFile);
    return plain ? *plain : "(" + plain.error().text() + ")";
}

// A service that does not answer in time counts as failed: the key file protects the value after
// the answer time, and no later value asks the service again.
class SilentService : public ::testing::TestWithParam<int> {};  // the seconds of delay; 0: never

TEST_P(SilentService, FallsBackToTheKeyFileOnce) {
    if (auto why = FakeSecretStore::unavailable()) GTEST_SKIP() << *why;
    FakeSecretStore store(GetParam() == 0 ? "hang" : "delay", GetParam());
    ASSERT_TRUE(store.ready());
    TempDir dir;
    const auto keyFile = dir.path() / "token.key";

    const auto began = Clock::now();
    auto first = secret::protect("token-while-hung", keyFile);
    const auto waited = Clock::now() - began;
    ASSERT_TRUE(first.has_value()) << first.error().text();
    EXPECT_GE(waited, secret::detail::serviceAnswerTime);
    EXPECT_LT(waited, secret::detail::serviceAnswerTime + std::chrono::seconds(15)) << "not D-Bus's own 25 s waits";
    EXPECT_EQ(openWithFile(*first, keyFile), "token-while-hung");
    const auto asked = store.calls();
    EXPECT_FALSE(asked.empty());

    auto second = secret::protect("token-later", keyFile);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(openWithFile(*second, keyFile), "token-later");
    EXPECT_EQ(store.calls(), asked) << "a failed service is not asked again";
}

INSTANTIATE_TEST_SUITE_P(NeverOrAfterDBusGaveUp, SilentService, ::testing::Values(0, 30));

// The desktop asks for a password for a new keyring and the user closes the prompt: the value is
// protected with the key file, and the user is not asked again in this run.
TEST(SecretStore, DismissedPromptIsNotShownAgain) {
    if (auto why = FakeSecretStore::unavailable()) GTEST_SKIP() << *why;
    FakeSecretStore store("refuse");
    ASSERT_TRUE(store.ready());
    TempDir dir;
    const auto keyFile = dir.path() / "token.key";
    for (const char* token : {"first-token", "second-token", "third-token"}) {
        auto p = secret::protect(token, keyFile);
        ASSERT_TRUE(p.has_value()) << p.error().text();
        EXPECT_EQ(openWithFile(*p, keyFile), token);
    }
    EXPECT_EQ(store.count("Prompt"), 1);
}

// The caller stops waiting (the program is closing): the key file protects the value at once.
TEST(SecretStore, WaitEndsWithTheCallersContext) {
    if (auto why = FakeSecretStore::unavailable()) GTEST_SKIP() << *why;
    FakeSecretStore store("hang");
    ASSERT_TRUE(store.ready());
    TempDir dir;
    const auto keyFile = dir.path() / "token.key";
    const base::Context closing = base::Context::withCancel(base::Context());
    std::jthread closer([&] {
        for (int i = 0; i < 400 && store.calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        closing.cancel();  // while the service holds its answer
    });
    const auto began = Clock::now();
    auto p = secret::protect("token-at-close", keyFile, closing);
    EXPECT_LT(Clock::now() - began, secret::detail::serviceAnswerTime);
    EXPECT_FALSE(store.calls().empty()) << "the service was asked";
    ASSERT_TRUE(p.has_value()) << p.error().text();
    EXPECT_EQ(openWithFile(*p, keyFile), "token-at-close");
}

}  // namespace
