/*
 * Wraps OpenSSL's Base64 block functions and its random source. Both Base64 directions allocate
 * for whole groups and then cut the result to the length OpenSSL reports, and randomHex spells out
 * what randomBytes returns.
 */
#include "base/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace base::crypto {

std::string base64Encode(std::string_view bytes) {
    // Each group of three bytes, even a partial one, becomes four characters: 4 bytes give 8.
    // EVP_EncodeBlock also writes a NUL after them, which lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Result<std::string> base64Decode(std::string_view text) {
    auto valid = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    if (text.size() % 4 != 0) return fail("Base64 文本长度不正确");
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
    // Checked here because EVP_DecodeBlock itself tolerates white space around the text. An =
    // before the final padding fails here too.
    for (std::size_t i = 0; i < text.size() - pad; ++i) {
        if (!valid(text[i])) return fail("Base64 文本含有无效字符");
    }
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return fail("Base64 文本无效");
    // EVP_DecodeBlock counts padding as zero bytes: "TQ==" gives n = 3, and removing pad = 2
    // leaves the single byte "M".
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

Result<std::string> randomBytes(std::size_t n) {
    std::string bytes(n, '\0');
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
        return fail("无法生成随机数");
    return bytes;
}

std::string randomHex(std::size_t n) {
    auto bytes = randomBytes(n);
    if (!bytes) {
        std::fputs("cryptographic random source failed\n", stderr);
        std::abort();
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (unsigned char b : *bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace base::crypto
