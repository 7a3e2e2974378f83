// devservice::Service: the seeded world, its three servers and what tests configure.
#include <openssl/crypto.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "base/crypto.h"
#include "base/url.h"
#include "service_impl.h"

namespace devservice {

// Digit 12 fixed at 4 and digit 16 at 8 mark a random UUID's version and variant. The cuts put the
// dashes at 8, 13, 18 and 23, where isUUID looks for them.
std::string uuid() {
    std::string h = base::crypto::randomHex(16);
    h[12] = '4';
    h[16] = '8';
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// Checks the form only: upper case and any version digit pass.
bool isUUID(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters because std::isxdigit is undefined for a negative char.
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Stricter than isUUID about letters: upper-case digits fail.
bool isHex(const std::string& s, std::size_t length) {
    return s.size() == length && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// CRYPTO_memcmp takes as long for an early difference as for a late one, so timing does not tell
// how much of a guess was right. It reads the same number of bytes from both strings, so the sizes
// must be compared first.
bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A value that is not an object has no keys to find, so it gives an empty string too instead of
// throwing.
std::string text(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The update routes go in ahead of object storage, whose PUT prefix "/" fits every path: among
// prefixes, the router takes the first fit.
Service::Impl::Impl() {
    addApiRoutes(apiRoutes);
    addPageRoutes(apiRoutes);  // the API base serves the pages too, for tests with one address
    addPageRoutes(webRoutes);
    addPictureRoutes(apiRoutes);
    addPictureRoutes(webRoutes);
    addUpdateRoutes(storageRoutes);
    addStorageRoutes(storageRoutes);
}

// The body repeats the HTTP status as "code", so a 404 carries "code": 404. Being static, it can
// be given to the routers without an Impl.
void Service::Impl::refuseJSON(HttpResponse& res, int status, const std::string& message) {
    res.set(status, json{{"code", status}, {"message", message}}.dump(), "application/json");
}

// The logger is copied under the lock and called after it, so it may itself call the service's
// locking methods, and a slow one holds up nobody. Callers must not hold `mu`.
void Service::Impl::writeLog(const std::string& line) const {
    std::function<void(const std::string&)> out;
    {
        std::lock_guard lock(mu);
        out = log;
    }
    if (out) out(line);
}

// The wait lets go of `mu`, so other requests go on meanwhile. The predicate ignores chance
// wake-ups and returns at once when the service is already stopping. Callers must not hold `mu`; a
// zero or negative delay returns without locking.
void Service::Impl::pause(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return;
    std::unique_lock lock(mu);
    stopped.wait_for(lock, delay, [&] { return stopping; });
}

std::shared_ptr<const StoredObject> Service::Impl::objectOfFile(const json& file) const {
    // The object is found by the last path segment of the file's address, so any file-service base works.
    const std::string url = text(file, "url");
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole text is taken as the
    // key.
    auto key = base::pathUnescape(url.substr(url.rfind('/') + 1));
    if (!key) return nullptr;
    auto it = objects.find(*key);
    return it == objects.end() ? nullptr : it->second;
}

// The pointer leads into the `users` vector, so it holds only until a user is added or the lock is
// let go. The same goes for project() and folder() with their vectors.
const UserRec* Service::Impl::user(const std::string& id) const {
    for (const auto& u : users)
        if (u.id == id) return &u;
    return nullptr;
}

Entry* Service::Impl::project(const std::string& id) {
    for (auto& p : projects)
        if (p.id == id) return &p;
    return nullptr;
}

// Both ids must match, so a folder of another project is not found. File nodes in the same vector
// are found as well.
Entry* Service::Impl::folder(const std::string& projectId, const std::string& id) {
    for (auto& f : folders)
        if (f.projectId == projectId && f.id == id) return &f;
    return nullptr;
}

json Service::Impl::userJSON(const UserRec& u) const {
    // "{base}" in a seeded avatar stands for this service's own address, where its pictures are.
    std::string avatar = u.avatar;
    // Until the API listener is open there is no port to name, and the placeholder stays as it is.
    if (auto at = avatar.find("{base}"); at != std::string::npos && api)
        avatar.replace(at, 6, "http://" + host + ":" + std::to_string(api->port()));
    return json{{"avatar", avatar}, {"id", u.id}, {"name", u.name}, {"email", u.email}};
}

// A user without an entry in `roles` gets a null role, which differs from the 0 that entry()
// stores for a seeded role that is not a whole number.
json Service::Impl::itemJSON(const Entry& e, const std::string& uid) const {
    json role = nullptr;
    if (auto it = e.roles.find(uid); it != e.roles.end()) role = it->second;
    return json{{"icon", e.icon}, {"id", e.id}, {"name", e.name}, {"role", role}, {"isDir", e.isDir}, {"projectId", e.projectId}};
}

Entry Service::Impl::entry(const json& j, bool isDir) const {
    Entry e;
    e.id = text(j, "id");
    e.name = text(j, "name");
    e.icon = text(j, "icon");
    e.teamId = text(j, "teamId");
    e.projectId = text(j, "projectId");
    e.parentId = text(j, "parentId");
    e.isDir = isDir;
    // A missing or non-numeric size keeps the default from Entry, 10 GiB for `sizeMax` and 0 for
    // `sizeUse`.
    if (auto v = j.find("sizeMax"); v != j.end() && v->is_number()) e.sizeMax = v->get<double>();
    if (auto v = j.find("sizeUse"); v != j.end() && v->is_number()) e.sizeUse = v->get<double>();
    // An empty "members" object still sets `hasMembers`, so visible() then hides the entry from
    // everyone; without the object, everyone sees it.
    if (auto m = j.find("members"); m != j.end() && m->is_object()) {
        e.hasMembers = true;
        for (auto& [uid, role] : m->items()) e.roles[uid] = role.is_number_integer() ? role.get<int>() : 0;
    }
    return e;
}

// The empty parentId places the folder directly below its project. Adding it can move the
// `folders` vector, so pointers from folder() must not be kept across this call.
void Service::Impl::addDefaultFolder(const std::string& projectId) {
    Entry f;
    f.id = uuid();
    f.name = "[default-unorganizedDir]";
    f.projectId = projectId;
    f.isDir = true;
    folders.push_back(f);
}

Service::Service() : impl_(std::make_unique<Impl>()) {}

// The listeners' handlers refer to `impl_`, so they are stopped before it is destroyed.
Service::~Service() { stop(); }

// Adds to whatever is there already, under one lock for the whole run. Entries added ahead of a
// failing one stay.
base::Result<void> Service::seed(const json& data) {
    if (!data.is_object()) return base::fail("seed data must be a JSON object");
    std::lock_guard lock(impl_->mu);
    Impl& s = *impl_;
    try {
        for (const auto& u : data.value("users", json::array())) {
            UserRec r{text(u, "id"), text(u, "name"), text(u, "email"), text(u, "avatar")};
            if (r.id.empty()) return base::fail("seed user without id");
            s.users.push_back(r);
            // A fixed token for the demo's throw-away accounts.
            if (std::string t = text(u, "token"); !t.empty()) s.tokens[t] = r.id;
        }
        for (const auto& t : data.value("teams", json::array())) {
            s.teams.push_back(s.entry(t, false));
            if (s.teams.back().id.empty()) s.teams.back().id = uuid();
        }
        // Project and folder ids are UUIDs, as the service's are and as clients check.
        for (const auto& p : data.value("projects", json::array())) {
            Entry e = s.entry(p, false);
            if (e.id.empty()) e.id = uuid();
            if (!isUUID(e.id)) return base::fail("seed project id is not a UUID: " + e.id);
            // A project is its own projectId, so itemJSON gives the same value for "id" and
            // "projectId".
            e.projectId = e.id;
            s.projects.push_back(e);
            s.addDefaultFolder(e.id);
        }
        for (const auto& f : data.value("folders", json::array())) {
            Entry e = s.entry(f, f.value("isDir", true));  // "isDir": false seeds a file node
            if (e.id.empty()) e.id = uuid();
            if (!isUUID(e.id)) return base::fail("seed folder id is not a UUID: " + e.id);
            if (!s.project(e.projectId)) return base::fail("seed folder of an unknown project: " + e.id);
            // Looks only among folders added so far, so a parent must stand before its children in
            // the seed.
            if (!e.parentId.empty() && !s.folder(e.projectId, e.parentId)) return base::fail("seed folder below an unknown folder: " + e.id);
            s.folders.push_back(e);
        }
        // Generated entries for large lists: {"generate": {"teams": N}} adds N teams visible to everyone.
        if (auto g = data.find("generate"); g != data.end() && g->is_object()) {
            int n = g->value("teams", 0);
            for (int i = 0; i < n; ++i) {
                Entry e;
                e.id = "team-" + std::to_string(i);
                char name[32];
                // The zeros keep names in number order up to 999999. Two characters of three UTF-8
                // bytes, at most ten digits and the closing null come to 17 bytes, well within the
                // buffer.
                std::snprintf(name, sizeof name, "团队%06d", i);
                e.name = name;
                s.teams.push_back(e);
            }
        }
    } catch (const json::exception& e) {
        // Reached when a value has the wrong type, such as "isDir": 1 or a text for the number of
        // teams.
        return base::fail(std::string("invalid seed data: ") + e.what());
    }
    return {};
}

base::Result<void> Service::seedFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return base::fail("cannot open seed file " + file.string());
    json data;
    try {
        in >> data;
    } catch (const json::exception& e) {
        return base::fail(std::string("invalid seed file: ") + e.what());
    }
    return seed(data);
}

namespace {

// A listener serving HTTP through `routes`, logging each answer with `prefix`.
base::Result<std::unique_ptr<Listener>> serve(Service::Impl& s, const std::string& host, int port, const Router& routes,
                                              std::string prefix, SSL_CTX* tls = nullptr) {
    // The handler keeps references to `s` and `routes`, so both must outlive the listener; here
    // they belong to the Impl that owns it. `prefix` is copied because the parameter ends with
    // this call.
    return Listener::open(
        host, port,
        [&s, &routes, prefix](Connection& conn) {
            serveHttp(conn, routes, [&s, &prefix](const HttpRequest& req, int status) {
                s.writeLog(prefix + req.method + " " + req.path + " " + std::to_string(status));
            });
        },
        tls);
}

}  // namespace

base::Result<int> Service::start(const std::string& host, int port, int storagePort) {
    Impl& s = *impl_;
    TRY_ASSIGN(s.tls, TlsMaterial::make());
    TRY_ASSIGN(s.storage, serve(s, "127.0.0.1", storagePort, s.storageRoutes, "storage ", s.tls->context()));
    TRY_ASSIGN(s.api, serve(s, host, port, s.apiRoutes, ""));
    s.host = host;
    return s.api->port();
}

base::Result<int> Service::startWeb(const std::string& host, int port) {
    TRY_ASSIGN(impl_->web, serve(*impl_, host, port, impl_->webRoutes, ""));
    return impl_->web->port();
}

// The flag is set under the lock, so a thread in pause() cannot miss it between its test and its
// sleep. Paused requests are woken before the listeners stop, so none sits out its full delay.
// Servers that were not started are skipped.
void Service::stop() {
    {
        std::lock_guard lock(impl_->mu);
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    for (auto* l : {&impl_->storage, &impl_->api, &impl_->web})
        if (*l) (*l)->stop();
}

// The port reads 0 until start() has opened the API listener.
std::string Service::url() const { return "http://" + impl_->host + ":" + std::to_string(impl_->api ? impl_->api->port() : 0); }
std::string Service::storageUrl() const { return "https://127.0.0.1:" + std::to_string(impl_->storage ? impl_->storage->port() : 0); }
std::string Service::caFile() const { return impl_->tls ? impl_->tls->caFile().string() : std::string(); }
std::size_t Service::connections() const { return impl_->api ? impl_->api->accepted() : 0; }

void Service::addStorageFault(StorageFault fault) {
    std::lock_guard lock(impl_->mu);
    impl_->storageFaults.push_back({std::move(fault)});
}
void Service::clearStorageFaults() {
    std::lock_guard lock(impl_->mu);
    impl_->storageFaults.clear();
}
// The counter is atomic, so it can be read without the lock while bodies are still arriving.
std::uint64_t Service::storageBodyBytes() const { return impl_->storageBodyBytes; }
std::size_t Service::storageConnections() const { return impl_->storage ? impl_->storage->accepted() : 0; }
std::size_t Service::storageResumedSessions() const { return impl_->storage ? impl_->storage->resumed() : 0; }
base::Result<void> Service::setStoreFolder(const std::filesystem::path& folder) {
    auto opened = Store::open(folder);
    if (!opened) return base::fail(opened.error());
    auto writer = std::make_unique<StoreWriter>(std::move(*opened), [impl = impl_.get()](const std::string& line) { impl->writeLog(line); });
    // Locals end in reverse order, so this lock goes before `writer`, which holds the old writer
    // after the swap. Its thread may log through writeLog, which takes `mu`; waiting for it under
    // the lock could block forever.
    std::lock_guard lock(impl_->mu);
    impl_->storeWriter.swap(writer);
    return {};  // a writer replaced here ends after the lock is let go, once it has written its queue
}

void Service::setStorageIgnoresExpect(bool on) {
    std::lock_guard lock(impl_->mu);
    impl_->storageIgnoresExpect = on;
}
std::vector<StorageRequest> Service::storageRequests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->storageRecorded;
}
// Returns a full copy of the object, which the caller can use without the lock.
std::optional<StoredObject> Service::object(const std::string& key) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->objects.find(key);
    if (it == impl_->objects.end()) return std::nullopt;
    return *it->second;
}
std::vector<std::string> Service::objectKeys() const {
    std::lock_guard lock(impl_->mu);
    std::vector<std::string> keys;
    for (const auto& [key, object] : impl_->objects) keys.push_back(key);
    return keys;
}
void Service::setTicketHook(std::function<void(nlohmann::json&)> hook) {
    std::lock_guard lock(impl_->mu);
    impl_->ticketHook = std::move(hook);
}
// Folders are passed over, so a folder's id gives nullopt just like an unknown one.
std::optional<nlohmann::json> Service::node(const std::string& id) const {
    std::lock_guard lock(impl_->mu);
    for (const auto& f : impl_->folders)
        if (!f.isDir && f.id == id) return f.node;
    return std::nullopt;
}

// The user id is stored unchecked, and earlier tokens of the same user stay valid.
std::string Service::issueToken(const std::string& userId) {
    std::lock_guard lock(impl_->mu);
    std::string t = base::crypto::randomHex(32);
    impl_->tokens[t] = userId;
    return t;
}

// An unknown user changes nothing. A second approval for the same key replaces the first,
// including a denial.
bool Service::approve(const std::string& key, const std::string& code, const std::string& userId) {
    std::lock_guard lock(impl_->mu);
    if (!impl_->user(userId)) return false;
    impl_->approvals[key] = Impl::Approval{code, userId, false};
    return true;
}

void Service::setAutoApprove(bool on) {
    std::lock_guard lock(impl_->mu);
    impl_->autoApprove = on;
}
void Service::addFault(Fault fault) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.push_back(std::move(fault));
}
void Service::clearFaults() {
    std::lock_guard lock(impl_->mu);
    impl_->faults.clear();
}
void Service::setListShape(const std::string& path, ListShape shape) {
    std::lock_guard lock(impl_->mu);
    impl_->shapes[path] = shape;
}
void Service::clearListShapes() {
    std::lock_guard lock(impl_->mu);
    impl_->shapes.clear();
}
std::vector<Recorded> Service::requests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->recorded;
}
void Service::clearRequests() {
    std::lock_guard lock(impl_->mu);
    impl_->recorded.clear();
}
// writeLog works on its own copy, so a line already under way may still reach the previous logger
// after this returns.
void Service::setLogger(std::function<void(const std::string&)> log) {
    std::lock_guard lock(impl_->mu);
    impl_->log = std::move(log);
}

}  // namespace devservice
