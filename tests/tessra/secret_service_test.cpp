// The token key kept by a Secret Service. This program runs on a private session bus with its own
// keyring daemon (see CMakeLists.txt), never the user's; new keys go to the keyring's in-memory
// "session" collection there, since a fresh daemon has no unlocked default collection.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/secret.h"
#include "base/secret_service.h"
#include "support/temp_dir.h"

namespace {

namespace secret = base::secret;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(SecretService, KeepsOneKeyAndProtectsWithIt) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run on a private session bus";
    TempDir dir;
    auto keyFile = dir.path() / "token.key";

    // Before the service holds a key, values are protected with the key file.
    std::string fromFile;
    {
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        EXPECT_FALSE(secret::detail::serviceKey(false, 32).has_value());
        fromFile = *secret::protect("protected-with-file", keyFile);
    }
    ASSERT_TRUE(std::filesystem::exists(keyFile));

    EXPECT_FALSE(secret::detail::serviceKey(false, 32).has_value());
    auto created = secret::detail::serviceKey(true, 32, {}, "session");
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->size(), 32u);
    EXPECT_EQ(secret::detail::serviceKey(false, 32), created);
    EXPECT_EQ(secret::detail::serviceKey(true, 32, {}, "session"), created) << "an existing key is kept";

    // With the service's key in place, new values use it and need no key file.
    TempDir other;
    auto noFile = other.path() / "token.key";
    auto p = secret::protect("protected-with-service", noFile);
    ASSERT_TRUE(p.has_value()) << p.error().text();
    EXPECT_FALSE(std::filesystem::exists(noFile));
    EXPECT_EQ(*secret::unprotect(*p, noFile), "protected-with-service");

    // Values protected earlier with the file key still open.
    EXPECT_EQ(*secret::unprotect(fromFile, keyFile), "protected-with-file");
    // A value protected with the service's key does not open without the service.
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EXPECT_FALSE(secret::unprotect(*p, keyFile).has_value());
}

}  // namespace
