// The update feed and its packages under "/tessra-drop-updates/" on object storage's https port, signed
// with a key that the caller brings (tests and the demo make one when they start).
#include <openssl/evp.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "base/crypto.h"
#include "service_impl.h"

namespace devservice {

namespace {

constexpr const char* prefix = "/tessra-drop-updates/";

using keyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Both halves of an Ed25519 key are 32 bytes in raw form. n goes in as the room available and
// comes back as the length written. Returns an empty string when OpenSSL refuses.
std::string rawKey(EVP_PKEY* key, bool privatePart) {
    std::string bytes(32, '\0');
    std::size_t n = bytes.size();
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    if ((privatePart ? EVP_PKEY_get_raw_private_key(key, out, &n) : EVP_PKEY_get_raw_public_key(key, out, &n)) != 1) return {};
    return base::crypto::base64Encode(bytes.substr(0, n));
}

}  // namespace

// Returns the private key first and the public key second, in Base64; both are empty when
// generation fails. The first is the form signUpdate takes.
std::pair<std::string, std::string> newUpdateKey() {
    EVP_PKEY* made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1) return {};
    keyPtr key(made, EVP_PKEY_free);
    return {rawKey(key.get(), true), rawKey(key.get(), false)};
}

base::Result<std::string> signUpdate(const std::string& privateKey, std::string_view message) {
    const auto raw = base::crypto::base64Decode(privateKey);
    // The length is checked after decoding: 32 bytes are 44 Base64 characters including padding.
    if (!raw || raw->size() != 32) return base::fail("update key is not the Base64 of 32 bytes");
    keyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()),
                                            raw->size()),
               EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t n = signature.size();
    // No digest is named because Ed25519 does its own hashing. It also needs the whole message in
    // one EVP_DigestSign call, not in pieces. The signature is 64 bytes, so 88 characters in
    // Base64.
    if (!key || !md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(signature.data()), &n,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return base::fail("cannot sign the update package");
    return base::crypto::base64Encode(signature.substr(0, n));
}

void Service::Impl::addUpdateRoutes(Router& routes) {
    routes.addPrefix("GET", prefix, [this](const HttpRequest& req, HttpBody&, HttpResponse& res) {
        std::string bytes;
        {
            // The bytes are copied under the lock and the response is filled after its release, so
            // a release published meanwhile cannot change what this request sends.
            std::lock_guard lock(mu);
            // Relies on the router passing on just those paths that start with the prefix:
            // "/tessra-drop-updates/update-x.json" looks up "update-x.json".
            auto it = updateFiles.find(req.path.substr(std::string(prefix).size()));
            if (it == updateFiles.end()) return refuseXML(res, 404, "NoSuchKey");
            bytes = it->second;
        }
        res.set(200, std::move(bytes), req.path.ends_with(".json") ? "application/json" : "application/zip");
    });
}

base::Result<nlohmann::json> Service::publishUpdate(const UpdateRelease& release) {
    // Signed before anything is stored, over the package's bytes exactly as they are served.
    TRY_ASSIGN(const std::string signature, signUpdate(release.privateKey, release.package));
    const std::string packageName = "tessradrop-" + release.version + "-" + release.platform + ".zip";
    const std::time_t now = std::time(nullptr);
    char date[32];
    // gmtime gives UTC, which the literal "Z" states. The text is 20 characters long and fits the
    // buffer with its terminator.
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    const nlohmann::json feed = {{"version", release.version}, {"notes", release.notes},   {"date", date},
                                 {"url", updateUrl(packageName)}, {"size", release.package.size()}, {"signature", signature}};
    // The package goes in before the feed that names it. Each call locks separately, so in the
    // other order a client could read the new feed and get a 404 for its package.
    setUpdateFile(packageName, release.package);
    // The feed's name has no version: publishing 1.2.0 for "x" adds "tessradrop-1.2.0-x.zip" but
    // replaces "update-x.json", so the feed shows the latest release while packages of other
    // versions remain available.
    setUpdateFile("update-" + release.platform + ".json", feed.dump(2));
    return feed;
}

// Adds the file or replaces the one of that name, under the same mutex that the GET handler takes.
void Service::setUpdateFile(const std::string& name, std::string bytes) {
    std::lock_guard lock(impl_->mu);
    impl_->updateFiles[name] = std::move(bytes);
}

std::string Service::updateUrl(const std::string& name) const { return storageUrl() + prefix + name; }

}  // namespace devservice
