/*
 * Verifies an Ed25519 signature with OpenSSL, checking the decoded lengths before any key or
 * context is built. Success is returned only after the final verification call.
 */
#include "update/signature.h"

#include <memory>

#include <openssl/evp.h>

#include "base/crypto.h"

namespace update {

base::Result<void> verifySignature(std::string_view publicKey, std::string_view signature, std::string_view message) {
    const auto key = base::crypto::base64Decode(publicKey);
    if (!key || key->size() != 32) return base::fail("更新公钥无效");
    const auto sig = base::crypto::base64Decode(signature);
    if (!sig || sig->size() != 64) return base::fail("更新包签名格式无效");
    // The smart pointers free the key and context on every return path.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()),
        EVP_PKEY_free);
    if (!pkey) return base::fail("更新公钥无效");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing. OpenSSL may report failure
    // as 0 or a negative value, so only 1 passes.
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return base::fail("无法校验更新包签名");
    // Ed25519 signs the whole message in one step: EVP_DigestVerify, not the Update/Final pair.
    if (EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return base::fail("更新包签名校验失败");
    return {};
}

}  // namespace update
