// Object storage: presigned PUTs over HTTPS. The address's signature covers method, key, expiry, MD5,
// size and content type, so a PUT whose head differs from its ticket in any of them is refused from
// the head, before its body is read; so is a PUT that would be allowed to overwrite, and one that
// waits for "100 Continue" for an object that exists already. The body is then checked against its
// MD5, and an existing object is never replaced.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/crypto.h"
#include "base/url.h"
#include "service_impl.h"

namespace devservice {
namespace {

// Gives 64 lower-case digits, two for each of SHA-256's 32 bytes: 0xaf splits into 10 and 15,
// written "af".
std::string hmacHex(const std::string& secret, const std::string& message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(message.data()),
              message.size(), mac, &length)) {
        std::abort();
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out.push_back(digits[mac[i] >> 4]);
        out.push_back(digits[mac[i] & 15]);
    }
    return out;
}

// The Base64 MD5 of a body, computed piece by piece while it arrives.
class md5Base64 {
public:
    md5Base64() {
        // `ctx_` is set by its member initializer before this body runs, so a failed allocation is
        // caught here.
        if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) std::abort();
    }
    ~md5Base64() { EVP_MD_CTX_free(ctx_); }
    // The destructor frees `ctx_`, so a copy would free it twice.
    md5Base64(const md5Base64&) = delete;
    md5Base64& operator=(const md5Base64&) = delete;

    void add(std::string_view piece) {
        if (EVP_DigestUpdate(ctx_, piece.data(), piece.size()) != 1) std::abort();
    }
    // Finalizing ends the digest: call this once, after the last add(). The 16 bytes become 24
    // Base64 characters.
    std::string text() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (EVP_DigestFinal_ex(ctx_, digest, &length) != 1) std::abort();
        return base::crypto::base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length));
    }

private:
    EVP_MD_CTX* ctx_ = EVP_MD_CTX_new();
};

std::string storageError(const std::string& code, const std::string& message) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>" + message + "</Message></Error>";
}

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Both the ticket and the check build the message here, so field order and line breaks cannot
// drift apart. The breaks keep an expiry "12" before "3" distinct from "1" before "23".
std::string Service::Impl::putSignature(const std::string& key, const std::string& expires, const std::string& md5, std::uint64_t size,
                                        const std::string& type) const {
    return hmacHex(signingSecret, "PUT\n" + key + "\n" + expires + "\n" + md5 + "\n" + std::to_string(size) + "\n" + type);
}

// The ticket lasts 3600 seconds. The signature covers the key before escaping, which is why the
// PUT handler unescapes the path before checking it.
std::string Service::Impl::presignedPut(const std::string& key, const std::string& md5, std::uint64_t size, const std::string& type) const {
    const std::string expires = std::to_string(unixNow() + 3600);
    return "https://127.0.0.1:" + std::to_string(storage ? storage->port() : 0) + "/" + base::pathEscape(key) + "?expires=" + expires +
           "&signature=" + putSignature(key, expires, md5, size, type);
}

void Service::Impl::refuseXML(HttpResponse& res, int status, const std::string& message) {
    res.set(status, storageError(status == 404 ? "NoSuchKey" : status == 405 ? "MethodNotAllowed" : "InvalidRequest", message),
            "application/xml");
}

void Service::Impl::addStorageRoutes(Router& routes) {
    routes.addPrefix("PUT", "/", [this](const HttpRequest& req, HttpBody& body, HttpResponse& res) {
        auto key = base::pathUnescape(req.path.substr(1));
        StorageRequest record{req.method, key ? *key : "", req.header("Content-MD5"), req.header("Content-Type"),
                              req.header("Cache-Control"), req.header("x-oss-forbid-overwrite"), std::nullopt, req.contentLength, 0};
        if (req.hasHeader("Authorization")) record.authorization = req.header("Authorization");
        // Without a code only the status is set, so a body or header prepared by a fault stays. It
        // takes `mu`, so no caller may hold it.
        auto finish = [&](int status, const std::string& code, const std::string& message) {
            if (!code.empty()) res.set(status, storageError(code, message), "application/xml");
            else res.status = status;
            record.status = status;
            std::lock_guard lock(mu);
            storageRecorded.push_back(record);
        };

        // The head first: nothing of the body is read for a PUT that is refused anyway.
        const std::string expires = req.param("expires");
        std::int64_t expiry = 0;
        try {
            expiry = std::stoll(expires);
        } catch (const std::exception&) {
            // Empty, non-numeric or out-of-range text makes stoll throw; 0 lies in the past, so
            // the PUT is refused as expired. The signature is checked over the text itself, not
            // this number.
            expiry = 0;
        }
        // `key` is tested first because the steps below dereference it.
        if (!key || !req.hasHeader("Content-Length"))
            return finish(411, "MissingContentLength", "You must provide the Content-Length HTTP header.");
        if (expiry < unixNow() ||
            !sameSecret(req.param("signature"), putSignature(*key, expires, record.contentMD5, req.contentLength, record.contentType)))
            return finish(403, "SignatureDoesNotMatch", "The request signature does not match or has expired.");
        if (record.forbidOverwrite != "true")
            return finish(400, "InvalidArgument", "x-oss-forbid-overwrite must be true: objects are never replaced.");
        bool exists = false;
        {
            std::lock_guard lock(mu);
            if (storageIgnoresExpect) body.ignoreExpect();
            // Only a client still waiting to send its body is refused here. One that sends it
            // unasked meets the same 409 at the end.
            exists = body.awaitsContinue() && objects.count(*key) > 0;
        }
        if (exists) return finish(409, "FileAlreadyExists", "The object you specified already exists and can not be overwritten.");

        std::optional<StorageFault> fault;
        bool drop = false;
        {
            std::lock_guard lock(mu);
            if (!storageFaults.empty()) {
                auto& active = storageFaults.front();
                // Copied, because the entry may be erased below and the fault is used long after
                // the lock is gone.
                fault = active.fault;
                // With dropEvery 3, the third, sixth and ninth PUT under this fault are dropped.
                drop = fault->dropEvery > 0 && ++active.puts % static_cast<std::uint64_t>(fault->dropEvery) == 0;
                // A fault with `times` 2 serves two PUTs, then the next in the list moves to the
                // front; with 0 it stays until cleared. Erasing ends the `active` reference, so
                // this comes last.
                if (active.fault.times > 0 && --active.fault.times == 0) storageFaults.erase(storageFaults.begin());
            }
        }
        if (fault) pause(fault->delay);
        std::string bytes;
        // The reservation is capped at 2 GiB, so a huge declared length does not claim that much
        // memory up front.
        bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(req.contentLength, 1ull << 31)));
        md5Base64 md5;
        const auto started = std::chrono::steady_clock::now();
        bool complete = body.read([&](std::string_view piece) {
            bytes.append(piece);
            md5.add(piece);
            storageBodyBytes += piece.size();
            if (fault && fault->stall && bytes.size() >= fault->stallAfter) {
                pause(std::chrono::minutes(1));
                return false;
            }
            // For a body of 1000 bytes, the read ends with the piece that brings the total to 500
            // or more.
            if (drop && bytes.size() >= req.contentLength / 2) return false;
            if (fault && fault->rate > 0) {
                // Behind schedule by what this piece took beyond the rate: wait until the schedule catches up.
                const auto due = started + std::chrono::microseconds(bytes.size() * 1'000'000 / fault->rate);
                pause(std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()));
            }
            return true;
        });
        // Tested before `complete`, since a read cut short on purpose must not be answered as an
        // incomplete body.
        if (drop) {
            // The connection goes down with the rest of the body unread, which resets it.
            res.drop = true;
            return finish(0, "", "");
        }
        if (!complete) return finish(400, "IncompleteBody", "The request body is incomplete.");
        // The whole body has arrived, but the client gets no answer and nothing is stored.
        if (fault && fault->hold) {
            body.awaitClientGone();
            res.drop = true;
            return finish(0, "", "");
        }
        if (fault && fault->status != 0) {
            if (!fault->body.empty()) res.set(fault->status, fault->body, "application/xml");
            if (!fault->retryAfter.empty()) res.setHeader("Retry-After", fault->retryAfter);
            return finish(fault->status, "", "");
        }
        if (record.contentMD5 != md5.text()) return finish(400, "InvalidDigest", "The Content-MD5 you specified is not valid.");
        {
            std::lock_guard lock(mu);
            // Tested again under the lock that also stores the object: of two PUTs for one key
            // arriving together, both may pass the earlier test, but only one gets in here.
            if (objects.count(*key) == 0) {
                auto object = std::make_shared<const StoredObject>(StoredObject{std::move(bytes), record.contentType, record.cacheControl});
                objects[*key] = object;
                if (storeWriter) storeWriter->writeObject(*key, std::move(object));
                record.status = 200;
                // Recorded directly instead of through finish(), which would lock `mu` a second
                // time and deadlock.
                storageRecorded.push_back(record);
                return;
            }
        }
        finish(409, "FileAlreadyExists", "The object you specified already exists and can not be overwritten.");
    });
}

}  // namespace devservice
