#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>

#include "base/crypto.h"
#include "base/secret.h"
#include "base/secret_library.h"
#include "base/secret_service.h"

namespace base::secret::detail {
namespace {

SecretSchema makeSchema() {
    SecretSchema schema{};
    schema.name = "com.tessradrop.TokenKey";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"app", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}
const SecretSchema keySchema = makeSchema();

constexpr const char* appName = "TessraDrop";

// Without a session bus libsecret would try to start one, which is slow or impossible on a machine
// without a desktop; such a machine keeps the key in a file instead.
bool sessionBusAvailable() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus != nullptr && *bus != '\0';
}

}  // namespace

std::optional<std::string> serviceKey(bool create, std::size_t size, const char* collection) {
    if (!sessionBusAvailable()) return std::nullopt;
    // Without libsecret no Secret Service can answer: the key file is used, as on a machine without one.
    const auto& loaded = libsecret();
    if (!loaded) return std::nullopt;
    const secretFunctions& lib = *loaded;
    GError* error = nullptr;
    gchar* stored = lib.secret_password_lookup_sync(&keySchema, nullptr, &error, "app", appName, nullptr);
    if (error != nullptr) {
        lib.g_error_free(error);
        return std::nullopt;
    }
    if (stored != nullptr) {
        auto key = crypto::base64Decode(stored);
        lib.secret_password_free(stored);
        if (key && key->size() == size) return std::move(*key);
        return std::nullopt;
    }
    if (!create) return std::nullopt;

    std::string key(size, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(size)) != 1) return std::nullopt;
    std::string text = crypto::base64Encode(key);
    gboolean saved = lib.secret_password_store_sync(&keySchema, collection != nullptr ? collection : SECRET_COLLECTION_DEFAULT,
                                                    "TessraDrop token key", text.c_str(), nullptr, &error, "app", appName, nullptr);
    OPENSSL_cleanse(text.data(), text.size());
    if (error != nullptr) lib.g_error_free(error);
    if (!saved) {
        OPENSSL_cleanse(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

}  // namespace base::secret::detail
