#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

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

namespace {

// What one question to the service came to.
struct reply {
    enum { found, none, failed } outcome = failed;
    std::string key;
};

// The question itself, through libsecret's blocking calls: returns when the service answers or D-Bus
// gives up (25 s per call), or never while a prompt stays open.
reply ask(const secretFunctions& lib, bool create, std::size_t size, const std::string& collection) {
    GError* error = nullptr;
    gchar* stored = lib.secret_password_lookup_sync(&keySchema, nullptr, &error, "app", appName, nullptr);
    if (error != nullptr) {
        lib.g_error_free(error);
        return {};
    }
    if (stored != nullptr) {
        auto key = crypto::base64Decode(stored);
        lib.secret_password_free(stored);
        if (key && key->size() == size) return {reply::found, std::move(*key)};
        return {};
    }
    if (!create) return {reply::none, {}};

    std::string key(size, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(size)) != 1) return {};
    std::string text = crypto::base64Encode(key);
    gboolean saved = lib.secret_password_store_sync(&keySchema, collection.c_str(), "TessraDrop token key", text.c_str(),
                                                    nullptr, &error, "app", appName, nullptr);
    OPENSSL_cleanse(text.data(), text.size());
    if (error != nullptr) lib.g_error_free(error);
    if (!saved) {  // refused, a prompt dismissed, or an error
        OPENSSL_cleanse(key.data(), key.size());
        return {};
    }
    return {reply::found, std::move(key)};
}

// What the service of one session bus said in this process.
struct memory {
    std::mutex asking;  // one question at a time
    std::mutex mutex;
    std::string bus;
    std::optional<std::string> key;
    bool failed = false;
};

memory& remembered() {
    static memory* m = new memory;  // NOLINT: an unanswered question may outlive static destruction
    return *m;
}

// One question's answer, shared with the thread that asks.
struct answer {
    std::mutex mutex;
    std::condition_variable_any arrived;
    std::optional<reply> got;
};

}  // namespace

std::optional<std::string> serviceKey(bool create, std::size_t size, const Context& ctx, const char* collection) {
    if (!sessionBusAvailable() || ctx.done()) return std::nullopt;
    // Without libsecret no Secret Service can answer: the key file is used, as on a machine without one.
    const auto& loaded = libsecret();
    if (!loaded) return std::nullopt;
    memory& m = remembered();
    std::lock_guard one(m.asking);
    {
        std::lock_guard lock(m.mutex);
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); m.bus != bus) {
            m.bus = bus;  // another bus, another service
            m.key.reset();
            m.failed = false;
        }
        if (m.failed) return std::nullopt;
        if (m.key && m.key->size() == size) return m.key;
    }
    auto a = std::make_shared<answer>();
    std::thread([a, lib = *loaded, create, size, where = std::string(collection ? collection : SECRET_COLLECTION_DEFAULT)] {
        reply r = ask(lib, create, size, where);
        std::lock_guard lock(a->mutex);
        a->got = std::move(r);
        a->arrived.notify_all();
    }).detach();

    const Context limit = Context::withTimeout(ctx, serviceAnswerTime);
    std::unique_lock wait(a->mutex);
    limit.wait(a->arrived, wait, [&] { return a->got.has_value(); });
    limit.cancel();  // releases the deadline
    std::lock_guard lock(m.mutex);
    if (!a->got) {
        m.failed = !ctx.done();  // not answering in time is failing; the caller giving up is not
        return std::nullopt;
    }
    switch (a->got->outcome) {
        case reply::found: m.key = std::move(a->got->key); return m.key;
        case reply::none: return std::nullopt;
        case reply::failed: m.failed = true; return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace base::secret::detail
