// Base64 against the standard vectors and strict decoding; random hexadecimal values.
#include "base/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

namespace crypto = base::crypto;

// The plain texts of zero to six letters cover all three remainders of a length divided by 3, and
// so each amount of padding. The bytes 00 ff fe split into the values 0, 15, 63 and 62, which
// brings in both / and +.
TEST(Crypto, Base64MatchesTheStandardVectors) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"}};
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(crypto::base64Encode(plain), text);
        auto back = crypto::base64Decode(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, plain);
    }
    // Decoding refuses wrong or misplaced padding, blanks and line breaks, and the minus sign of
    // the URL alphabet.
    for (std::string bad : {"Zg=", "Z===", "Zm9v\n", "Zm 9v", "Zg=A", "Zm9-", "=Zm9"}) {
        EXPECT_FALSE(crypto::base64Decode(bad).has_value()) << bad;
    }
}

// The argument counts random bytes, each written as two lower-case digits: 16 gives 32 characters
// and 0 an empty string.
TEST(Crypto, RandomHexHasTheAskedLengthAndDiffers) {
    for (std::size_t n : {0u, 1u, 16u, 64u}) {
        const std::string h = crypto::randomHex(n);
        EXPECT_EQ(h.size(), 2 * n);
        EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
    }
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) seen.insert(crypto::randomHex(16));
    // With 128 random bits in each value, a repeat among eight is practically impossible unless
    // the generator is broken.
    EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
