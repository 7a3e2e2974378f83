// The token protection layer: round trips, and values that must not unprotect.
#include "base/secret.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/crypto.h"
#include "support/temp_dir.h"

namespace {

namespace secret = base::secret;
using testsupport::TempDir;

TEST(SecretTest, ProtectsAndUnprotects) {
    TempDir dir;
    auto key = dir.path() / "token.key";
    // The last text is given its length of 3 because a plain literal would end at the zero byte,
    // leaving only "a".
    for (std::string plain : {std::string("t"), std::string("令牌-🙂"), std::string(5000, 'z'), std::string("a\0b", 3)}) {
        auto p = secret::protect(plain, key);
        ASSERT_TRUE(p.has_value()) << p.error().text();
        if (plain.size() > 4) {  // a very short text may appear in Base64 by chance
            EXPECT_EQ(p->find(plain), std::string::npos);
        }
        EXPECT_TRUE(base::crypto::base64Decode(*p).has_value());
        EXPECT_TRUE(secret::looksProtected(*p));
        EXPECT_FALSE(secret::looksProtected(plain)) << "a text in clear has not the protected form";
        auto q = secret::protect(plain, key);
        EXPECT_NE(*p, *q) << "each value gets its own nonce";
        auto back = secret::unprotect(*p, key);
        ASSERT_TRUE(back.has_value()) << back.error().text();
        EXPECT_EQ(*back, plain);
    }
    // An empty value stays empty and does not take the protected form.
    auto empty = secret::protect("", key);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, "");
    struct stat st {};
    // Protecting has created the key file, and only its owner may read or write it.
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SecretTest, RefusesValuesItDidNotProtect) {
    TempDir dir;
    auto key = dir.path() / "token.key";
    auto other = dir.path() / "other.key";
    auto p = secret::protect("the-token-value", key);
    ASSERT_TRUE(p.has_value());
    std::string raw = *base::crypto::base64Decode(*p);
    std::string flipped = raw;
    // Flips one bit in the decoded bytes, not in the Base64 text, so the value still decodes and
    // has to be refused for its content.
    flipped[flipped.size() / 2] ^= 1;
    // Protecting any value creates other.key. Without this the "another key" case would only
    // repeat the one with the missing key.
    ASSERT_TRUE(secret::protect("x", other).has_value());

    struct Case {
        std::string name;
        std::string text;
        std::filesystem::path key;
    };
    const std::vector<Case> cases = {
        {"clear text", "the-token-value", key},
        {"clear text that is Base64", "dG9rZW4x", key},
        {"altered byte", base::crypto::base64Encode(flipped), key},
        {"cut short", base::crypto::base64Encode(raw.substr(0, raw.size() - 1)), key},
        {"another key", *p, other},
        {"missing key", *p, dir.path() / "absent.key"},
    };
    // A value that can't be opened gives an error, never altered or partial text.
    for (const auto& c : cases) {
        auto r = secret::unprotect(c.text, c.key);
        EXPECT_FALSE(r.has_value()) << c.name;
        if (!r) {
            // The error must not repeat the token, not even in the first case, where the input is
            // the token itself.
            EXPECT_EQ(r.error().text().find("the-token-value"), std::string::npos) << c.name;
        }
    }
}

}  // namespace
