// The secret layer outside Windows: AES-256-GCM with a random per-user key, which the desktop's Secret
// Service keeps when one answers, else an owner-only key file.
//
// Protected bytes: a version byte (1), the 12-byte nonce, the ciphertext and the 16-byte tag, all in
// Base64. A fresh random nonce is drawn for every value.
#include "base/crypto.h"
#include "base/secret.h"
#include "base/secret_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace base::secret {
namespace {

constexpr std::size_t keySize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
constexpr unsigned char formatVersion = 1;

using Key = std::array<unsigned char, keySize>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Error systemError(const char* what) { return Error(std::string(what) + "：" + std::strerror(errno)); }

// Reads exactly one key from an open file.
Result<Key> readKey(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(systemError("无法读取密钥文件"));
    if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(keySize)) return fail("密钥文件格式不正确");
    Key key{};
    std::size_t got = 0;
    while (got < keySize) {
        ssize_t n = ::read(fd, key.data() + got, keySize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(systemError("无法读取密钥文件"));
        got += static_cast<std::size_t>(n);
    }
    return key;
}

Result<Key> loadKey(const std::filesystem::path& keyFile) {
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(systemError("无法打开密钥文件"));
    auto key = readKey(fd);
    ::close(fd);
    return key;
}

// The existing key, or a new one. A new key is written to a temporary file and linked into place, so a
// reader never sees a partial key and two processes creating it at once end up sharing the winner's.
Result<Key> loadOrCreateKey(const std::filesystem::path& keyFile) {
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        auto existing = readKey(fd);
        ::close(fd);
        return existing;
    }
    if (errno != ENOENT) return fail(systemError("无法打开密钥文件"));
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail("无法生成随机密钥");
    std::string tmp = (keyFile.parent_path() / ".key-XXXXXX").string();
    fd = ::mkstemp(tmp.data());
    if (fd < 0) return fail(systemError("无法创建密钥文件"));
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
              ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(systemError("无法写入密钥文件"));
    }
    int linked = ::link(tmp.c_str(), keyFile.c_str());
    int linkErrno = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
        if (linkErrno == EEXIST) return loadKey(keyFile);  // someone else was first
        errno = linkErrno;
        return fail(systemError("无法创建密钥文件"));
    }
    return key;
}

// The key in `bytes` (of keySize), which are wiped afterwards.
Key takeKey(std::string& bytes) {
    Key key{};
    std::memcpy(key.data(), bytes.data(), keySize);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key;
}

// The plain value of the protected bytes `raw` (of the right form) under `key`; nothing when the key
// is not the one they were protected with.
std::optional<std::string> open(const std::string& raw, const Key& key) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    const unsigned char* nonce = bytes + 1;
    const unsigned char* cipher = nonce + nonceSize;
    const std::size_t cipherSize = raw.size() - 1 - nonceSize - tagSize;
    std::array<unsigned char, tagSize> tag{};
    std::memcpy(tag.data(), cipher + cipherSize, tagSize);
    std::string plain(cipherSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int tail = 0;
    if (ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), out, &len, cipher, static_cast<int>(cipherSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out + len, &tail) == 1) {
        return plain;
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
}

}  // namespace

Result<std::string> protect(std::string_view plain, const std::filesystem::path& keyFile, const Context& wait) {
    if (plain.empty()) return std::string();
    auto kept = detail::serviceKey(true, keySize, wait);
    Result<Key> key = kept ? Result<Key>(takeKey(*kept)) : loadOrCreateKey(keyFile);
    if (!key) return fail(key.error());

    std::string out(1 + nonceSize + plain.size() + tagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    bytes[0] = formatVersion;
    unsigned char* nonce = bytes + 1;
    unsigned char* cipher = nonce + nonceSize;
    if (RAND_bytes(nonce, nonceSize) != 1) return fail("无法生成随机数");

    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int tail = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, cipher + plain.size()) != 1) {
        return fail("无法加密数据");
    }
    return crypto::base64Encode(out);
}

bool looksProtected(std::string_view text) {
    auto raw = crypto::base64Decode(text);
    return raw && raw->size() >= 1 + nonceSize + tagSize && static_cast<unsigned char>((*raw)[0]) == formatVersion;
}

Result<std::string> unprotect(std::string_view text, const std::filesystem::path& keyFile, const Context& wait) {
    if (text.empty()) return std::string();
    if (!looksProtected(text)) return fail("受保护数据的格式不正确");
    const std::string raw = *crypto::base64Decode(text);
    // A value may have been protected with the key file's key or, when one answered then, with the
    // Secret Service's: the authentication tag tells which key is right. The file answers at once.
    auto fileKey = loadKey(keyFile);
    if (fileKey)
        if (auto plain = open(raw, *fileKey)) return std::move(*plain);
    auto kept = detail::serviceKey(false, keySize, wait);
    if (kept)
        if (auto plain = open(raw, takeKey(*kept))) return std::move(*plain);
    if (!fileKey && !kept) return fail(fileKey.error());
    return fail("无法解密受保护的数据");
}

}  // namespace base::secret
