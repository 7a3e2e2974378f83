// The inside of devservice::Service: the seeded world, the servers and what tests configure. The API
// (api.cpp), object storage (storage.cpp) and the web pages (pages.cpp) are member functions of this
// record, each called with the lock not held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "base/crypto.h"
#include "devservice.h"
#include "http_server.h"
#include "listener.h"
#include "router.h"
#include "store.h"
#include "tls.h"

namespace devservice {

using nlohmann::json;

std::string uuid();
bool isUUID(const std::string& s);
bool isHex(const std::string& s, std::size_t length);
bool sameSecret(const std::string& a, const std::string& b);
// The string under `key`, or empty when it is missing or not a string.
std::string text(const json& j, const char* key);

struct UserRec {
    std::string id, name, email, avatar;
};

struct Entry {  // a team, project, folder or saved prototype
    std::string id, name, icon, teamId, projectId, parentId;
    bool isDir = false;
    bool hasMembers = false;
    std::map<std::string, int> roles;  // user id -> role
    double sizeMax = 10.0 * (1 << 30);  // a team's storage, in bytes
    double sizeUse = 0;                 // a team's storage used outside this service's object storage
    json node;                          // a saved prototype: the node as last sent
};

struct Service::Impl {
    mutable std::mutex mu;
    bool stopping = false;
    std::condition_variable stopped;  // wakes delayed and stalled requests at stop

    std::vector<UserRec> users;
    std::vector<Entry> teams, projects, folders;  // `folders` holds saved prototypes too
    std::map<std::string, std::string> tokens;    // token -> user id
    struct Approval {
        std::string code, userId;
        bool denied = false;
    };
    std::map<std::string, Approval> approvals;  // login key -> decision
    bool autoApprove = false;
    std::vector<Fault> faults;
    std::map<std::string, ListShape> shapes;
    std::vector<Recorded> recorded;
    std::function<void(const std::string&)> log;

    std::string signingSecret = base::crypto::randomHex(32);
    std::map<std::string, std::shared_ptr<const StoredObject>> objects;
    struct ActiveStorageFault {
        StorageFault fault;
        std::uint64_t puts = 0;  // PUTs it has applied to, for `dropEvery`
    };
    std::vector<ActiveStorageFault> storageFaults;
    std::vector<StorageRequest> storageRecorded;
    bool storageIgnoresExpect = false;
    std::atomic<std::uint64_t> storageBodyBytes{0};
    std::function<void(json&)> ticketHook;

    std::string host = "127.0.0.1";
    std::unique_ptr<TlsMaterial> tls;
    std::unique_ptr<Listener> api, web, storage;
    // Where stored objects and saved prototypes are also written, if anywhere. Declared after `mu` and
    // `log`, which its thread uses until it has written everything.
    std::unique_ptr<StoreWriter> storeWriter;
    Router apiRoutes{refuseJSON}, webRoutes{refuseJSON}, storageRoutes{refuseXML};

    Impl();
    static void refuseJSON(HttpResponse& res, int status, const std::string& message);
    static void refuseXML(HttpResponse& res, int status, const std::string& message);
    void writeLog(const std::string& line) const;
    // Waits until `delay` has passed or the service stops.
    void pause(std::chrono::milliseconds delay);

    // --- the seeded world (caller holds the lock) ---
    const UserRec* user(const std::string& id) const;
    Entry* project(const std::string& id);
    Entry* folder(const std::string& projectId, const std::string& id);
    bool visible(const Entry& e, const std::string& uid) const { return !e.hasMembers || e.roles.count(uid) > 0; }
    json userJSON(const UserRec& u) const;
    json itemJSON(const Entry& e, const std::string& uid) const;
    Entry entry(const json& j, bool isDir) const;
    void addDefaultFolder(const std::string& projectId);
    // The stored object a node's file entry ({"url", "size"}) names, or null.
    std::shared_ptr<const StoredObject> objectOfFile(const json& file) const;

    // --- API (api.cpp) ---
    void addApiRoutes(Router& routes);
    // Records the request and applies the first matching fault; true when the fault has answered.
    bool recordAndFault(const HttpRequest& req, const std::string& body, HttpResponse& res);

    // --- object storage (storage.cpp) ---
    void addStorageRoutes(Router& routes);
    std::string putSignature(const std::string& key, const std::string& expires, const std::string& md5, std::uint64_t size,
                             const std::string& type) const;
    std::string presignedPut(const std::string& key, const std::string& md5, std::uint64_t size, const std::string& type) const;

    // --- web pages (pages.cpp): the login page and saved prototypes ---
    void addPageRoutes(Router& routes);
    // A page or picture handler that first reads the request's (small) body, so kept-alive connections
    // stay in step, records the request and applies faults; a body over 64 KiB gets `tooLarge`.
    using BodyHandler = std::function<void(const HttpRequest&, const std::string& body, HttpResponse&)>;
    HttpHandler withBody(BodyHandler handler, void (*tooLarge)(HttpResponse&));
    // --- avatars and the static-file host's icons (pictures.cpp) ---
    void addPictureRoutes(Router& routes);
    // --- the signed update feed and its packages (updates.cpp), on object storage's https ---
    void addUpdateRoutes(Router& routes);
    std::map<std::string, std::string> updateFiles;  // by path below "/tessra-drop-updates/"
};

}  // namespace devservice
