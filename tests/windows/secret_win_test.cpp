// The secret layer on Windows (DPAPI): opened at first use, round trips, and values this user's key
// did not protect.
#include "base/secret.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include "base/shared_library.h"

namespace {

namespace secret = base::secret;

// Whether crypt32 was loaded before main: the secret layer opens it at its first use. (This program
// does not link it either; the helpers below open it the same way.)
const bool crypt32AtStart = GetModuleHandleW(L"crypt32.dll") != nullptr;

// crypt32's functions for the tests' own encoding and protection.
struct crypt32 {
    decltype(&::CryptBinaryToStringA) toString = nullptr;
    decltype(&::CryptStringToBinaryA) toBinary = nullptr;
    decltype(&::CryptProtectData) protect = nullptr;
    crypt32() {
        auto library = base::SharedLibrary::open({"crypt32.dll"}, "crypt32");
        EXPECT_TRUE(library && library->bind(toString, "CryptBinaryToStringA") && library->bind(toBinary, "CryptStringToBinaryA") &&
                    library->bind(protect, "CryptProtectData"));
    }
};

std::string base64(const std::string& bytes) {
    crypt32 f;
    DWORD chars = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    f.toString(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), flags, nullptr, &chars);
    std::string text(chars, '\0');
    f.toString(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), flags, text.data(), &chars);
    text.resize(chars);
    return text;
}

std::string unbase64(const std::string& text) {
    crypt32 f;
    DWORD size = 0;
    f.toBinary(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr);
    std::string bytes(size, '\0');
    f.toBinary(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(bytes.data()), &size,
               nullptr, nullptr);
    bytes.resize(size);
    return bytes;
}

// `plain` protected by DPAPI under a key other than the user's plain key: the additional secret
// changes the derived key the way another user's master key does. (Wine keeps one master key for
// every user and prefix, so a blob of another Windows account cannot be made here.)
std::string protectedWithAnotherKey(const std::string& plain) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB other{9, reinterpret_cast<BYTE*>(const_cast<char*>("other-key"))};
    DATA_BLOB out{};
    EXPECT_TRUE(crypt32().protect(&in, L"TessraDrop", &other, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return base64(bytes);
}

TEST(SecretWin, Crypt32OpensAtFirstUse) { EXPECT_FALSE(crypt32AtStart); }

TEST(SecretWin, ProtectsAndUnprotects) {
    for (std::string plain : {std::string("t"), std::string("令牌-🙂"), std::string(5000, 'z'), std::string("a\0b", 3)}) {
        auto p = secret::protect(plain, "unused.key");
        ASSERT_TRUE(p.has_value()) << p.error().text();
        if (plain.size() > 4) {  // a very short text may appear in Base64 by chance
            EXPECT_EQ(p->find(plain), std::string::npos);
        }
        EXPECT_EQ(base64(unbase64(*p)), *p) << "standard Base64 with padding, on one line";
        auto q = secret::protect(plain, "unused.key");
        ASSERT_TRUE(q.has_value());
        EXPECT_NE(*p, *q) << "each value is salted anew";
        auto back = secret::unprotect(*p, "unused.key");
        ASSERT_TRUE(back.has_value()) << back.error().text();
        EXPECT_EQ(*back, plain);
        EXPECT_TRUE(secret::looksProtected(*p)) << "the protected form, whoever's key it is";
    }
    for (const char* clear : {"the-token-value", "dGhlLXRva2VuLXZhbHVl", ""})
        EXPECT_FALSE(secret::looksProtected(clear)) << clear;
    EXPECT_EQ(secret::protect("", "unused.key").value(), "");
    EXPECT_EQ(secret::unprotect("", "unused.key").value(), "");
    EXPECT_FALSE(std::filesystem::exists("unused.key")) << "DPAPI needs no key file";
}

TEST(SecretWin, RefusesValuesThisUsersKeyDidNotProtect) {
    const std::string token = "the-token-value";
    const std::string raw = unbase64(secret::protect(token, "").value());
    std::string altered = raw;
    altered[altered.size() - 10] ^= 1;
    // The form the secret layer writes elsewhere: version 1, nonce, ciphertext, tag.
    const std::string otherPlatform = base64(std::string("\x01", 1) + std::string(12 + 15 + 16, 'k'));
    const std::string valid = base64(raw);

    struct Case {
        std::string name;
        std::string text;
    };
    std::vector<Case> cases = {
        {"another key", protectedWithAnotherKey(token)},
        {"clear text", token},
        {"clear text that is Base64", "dG9rZW4x"},
        {"altered byte", base64(altered)},
        {"cut short", base64(raw.substr(0, raw.size() - 1))},
        {"the other platforms' form", otherPlatform},
        {"Base64 with a line break", valid.substr(0, 8) + "\r\n" + valid.substr(8)},
        {"not Base64", "令牌!!"},
    };
    if (valid.ends_with('=')) cases.push_back({"Base64 without padding", valid.substr(0, valid.find('='))});
    for (const Case& c : cases) {
        auto r = secret::unprotect(c.text, "");
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().text().find(token), std::string::npos) << c.name;
        EXPECT_EQ(r.error().text().find(c.text), std::string::npos) << c.name << ": the error quotes the value";
    }
}

}  // namespace
