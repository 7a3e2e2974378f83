// A local stand-in for the Tessra service, as strict as the service about what it accepts: the JSON API
// with bearer tokens, the browser login page, the pages of saved prototypes and fault injection, over
// plain HTTP/1.1 with kept-alive connections on a loopback address; and object storage for presigned
// PUTs over HTTPS, with a CA generated at start. Tests run it in-process on ephemeral ports; the demo
// runs the `devservice` program.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace devservice {

// Makes requests to one path (or "*" for every path) misbehave. The first matching fault applies.
struct Fault {
    std::string path{};
    std::chrono::milliseconds delay{0};  // wait before answering (or before the other effects)
    int status = 0;                      // answer with this status and `body` (a small JSON text when empty);
                                         // a 3xx answer points to "/auth/user-info"
    std::string body{};
    bool emptyOk = false;                // answer 200 with an empty body
    bool closeConnection = false;        // close the connection without answering
    int times = -1;                      // how many requests it applies to; -1: until cleared
};

// Overrides the paging keys of a list endpoint's answers.
struct ListShape {
    bool omitHasMore = false;
    std::optional<bool> hasMore{};       // a fixed value instead of the real one
    bool omitTotal = false;
    std::optional<std::int64_t> total{};
    bool omitList = false;               // leave "list" out
    bool endless = false;                // every page is full (generated entries), whatever its index
};

// Makes PUTs to object storage misbehave, as a slow or flaky one does. The first fault applies to the
// next `times` PUTs.
struct StorageFault {
    std::chrono::milliseconds delay{0};  // wait before reading the body
    int status = 0;                      // read the body, then answer with this status and `body`
    std::string body{};
    std::string retryAfter{};            // with `status`: a Retry-After header of this value
    bool stall = false;                  // stop reading once `stallAfter` bytes of the body have arrived,
    std::uint64_t stallAfter = 0;        // until the service stops (at most a minute)
    std::uint64_t rate = 0;              // read bodies at most this many bytes a second; 0: as fast as they come
    int dropEvery = 0;                   // reset every n-th PUT of this fault once half its body has arrived
    bool hold = false;                   // read the body whole, then never answer: the PUT ends when the
                                         // client goes away (recorded with status 0), or after a minute
    int times = -1;                      // -1: until cleared
};

// An object as object storage keeps it.
struct StoredObject {
    std::string bytes;
    std::string contentType;
    std::string cacheControl;
};

// One PUT that reached object storage: the key, the headers that matter and the answer. The query
// (which holds the signature) is not kept.
struct StorageRequest {
    std::string method;
    std::string key;
    std::string contentMD5;
    std::string contentType;
    std::string cacheControl;
    std::string forbidOverwrite;
    std::optional<std::string> authorization;
    std::uint64_t contentLength = 0;
    int status = 0;
};

// What a request looked like, for tests.
struct Recorded {
    std::string method;
    std::string path;
    std::string contentType;
    std::optional<std::string> authorization;
    std::string body;
};

// A release of the program for the update feed.
struct UpdateRelease {
    std::string version;
    std::string notes{};
    std::string package;     // the package's bytes (a ZIP of the installation's files)
    std::string privateKey;  // standard Base64 of the 32-byte Ed25519 private key that signs the package
    std::string platform = "linux-amd64";  // the feed is "/tessra-drop-updates/update-<platform>.json"
};

// A new Ed25519 key pair as standard Base64 texts: {private key (32 bytes), public key (32 bytes)}.
std::pair<std::string, std::string> newUpdateKey();
// The standard Base64 Ed25519 signature of `message` by `privateKey` (as newUpdateKey makes it).
base::Result<std::string> signUpdate(const std::string& privateKey, std::string_view message);

class Service {
public:
    Service();
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Adds users, teams, projects and folders (format in README.md). May be called before or after start.
    base::Result<void> seed(const nlohmann::json& data);
    base::Result<void> seedFile(const std::filesystem::path& file);

    // Listens on `host` (a loopback address) and `port` (0: any free port) on a thread of its own;
    // returns the port. Also starts object storage on 127.0.0.1 (`storagePort`, 0: any free port) over
    // HTTPS, with a CA and a certificate for 127.0.0.1 and localhost generated for this run.
    base::Result<int> start(const std::string& host = "127.0.0.1", int port = 0, int storagePort = 0);
    // Serves the web site's pages (the login page) on a second port, as developer mode expects them on
    // a base of their own; returns the port.
    base::Result<int> startWeb(const std::string& host = "127.0.0.1", int port = 0);
    void stop();
    std::string url() const;  // "http://host:port"
    std::string storageUrl() const;  // "https://127.0.0.1:port"
    // The PEM file of this run's CA (valid after start, removed when the service is destroyed): set
    // CURL_CA_BUNDLE to it so that clients trust the object storage.
    std::string caFile() const;
    // Connections accepted by the API so far (kept-alive connections serve many requests).
    std::size_t connections() const;

    // A fresh bearer token for a seeded user.
    std::string issueToken(const std::string& userId);
    // Confirms a browser login for `userId` as the login page's approve button does.
    bool approve(const std::string& key, const std::string& code, const std::string& userId);
    // When on, the first poll of any login succeeds for the first seeded user at once.
    void setAutoApprove(bool on);

    void addFault(Fault fault);
    void clearFaults();
    void setListShape(const std::string& path, ListShape shape);
    void clearListShapes();

    std::vector<Recorded> requests() const;
    void clearRequests();

    void addStorageFault(StorageFault fault);
    void clearStorageFaults();
    std::vector<StorageRequest> storageRequests() const;
    // Bytes of PUT bodies that object storage has read so far.
    std::uint64_t storageBodyBytes() const;
    // Connections that object storage accepted so far, and those of them whose TLS handshake resumed a
    // session of an earlier connection.
    std::size_t storageConnections() const;
    std::size_t storageResumedSessions() const;
    // When on, object storage behaves as one that does not know "Expect: 100-continue": it never
    // answers "100 Continue" and judges an existing object only after the body.
    void setStorageIgnoresExpect(bool on);
    // Also writes every object stored from now on and every saved prototype to `folder` (layout in
    // store.h), created when missing.
    base::Result<void> setStoreFolder(const std::filesystem::path& folder);
    // The stored object under `key`, if any, and every key in order.
    std::optional<StoredObject> object(const std::string& key) const;
    std::vector<std::string> objectKeys() const;
    // Changes the "/fs/token" answer (the array of tickets) before it is sent; empty: none.
    void setTicketHook(std::function<void(nlohmann::json& tickets)> hook);
    // The node saved under `id` by "/anynode/set", as last sent (with its final id).
    std::optional<nlohmann::json> node(const std::string& id) const;

    // Publishes `release` on object storage (https): its package and a feed naming it, with the
    // package's size and signature; returns the feed. Replaces an earlier release of that platform.
    base::Result<nlohmann::json> publishUpdate(const UpdateRelease& release);
    // Serves `bytes` under "/tessra-drop-updates/<name>" in place of what was published there (a broken
    // feed or package, for tests).
    void setUpdateFile(const std::string& name, std::string bytes);
    // The address of "/tessra-drop-updates/<name>" on object storage.
    std::string updateUrl(const std::string& name) const;

    // One line per request: method, path (without the query) and status (0: dropped without an answer).
    // Never bodies, queries or headers.
    void setLogger(std::function<void(const std::string&)> log);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace devservice
