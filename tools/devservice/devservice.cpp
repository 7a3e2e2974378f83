#include "devservice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "base/html.h"

namespace devservice {
namespace {

using nlohmann::json;

std::string randomHex(std::size_t n) {
    std::vector<unsigned char> b(n);
    if (RAND_bytes(b.data(), static_cast<int>(n)) != 1) std::abort();
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

std::string uuid() {
    std::string h = randomHex(16);
    h[12] = '4';
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

bool isHex(const std::string& s, std::size_t len) {
    return s.size() == len && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}


struct UserRec {
    std::string id, name, email, avatar;
};
struct Entry {  // a team, project or folder
    std::string id, name, icon, teamId, projectId, parentId;
    bool isDir = false;
    bool hasMembers = false;
    std::map<std::string, int> roles;  // user id -> role
};

std::string text(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Shuts down the connection a request arrived on. This httplib gives handlers no access to the socket,
// so it is found among the process's descriptors by its two addresses.
void dropConnection(const httplib::Request& req) {
    const int localPort = req.local_port;
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 || local.sin_family != AF_INET) continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        if (ntohs(local.sin_port) == localPort && ntohs(peer.sin_port) == req.remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

}  // namespace

struct Service::Impl {
    mutable std::mutex mu;
    httplib::Server server;  // the API (and the login page, for tests)
    std::thread thread;
    httplib::Server web;     // the web site's login page, when started on a port of its own
    std::thread webThread;
    int webPort = 0;
    std::string host = "127.0.0.1";
    int port = 0;

    std::vector<UserRec> users;
    std::vector<Entry> teams, projects, folders;
    std::map<std::string, std::string> tokens;  // token -> user id
    struct Approval {
        std::string code, userId;
        bool denied = false;
    };
    std::map<std::string, Approval> approvals;  // login key -> approval
    bool autoApprove = false;
    std::vector<Fault> faults;
    std::map<std::string, ListShape> shapes;
    std::vector<Recorded> recorded;
    std::function<void(const std::string&)> log;

    // --- data ---

    const UserRec* user(const std::string& id) const {
        for (const auto& u : users)
            if (u.id == id) return &u;
        return nullptr;
    }
    json userJSON(const UserRec& u) const {
        return json{{"avatar", u.avatar}, {"id", u.id}, {"name", u.name}, {"email", u.email}};
    }
    json itemJSON(const Entry& e, const std::string& uid) const {
        json role = nullptr;
        if (auto it = e.roles.find(uid); it != e.roles.end()) role = it->second;
        return json{{"icon", e.icon}, {"id", e.id}, {"name", e.name}, {"role", role}, {"isDir", e.isDir}, {"projectId", e.projectId}};
    }
    bool visible(const Entry& e, const std::string& uid) const { return !e.hasMembers || e.roles.count(uid) > 0; }

    Entry entry(const json& j, bool isDir) {
        Entry e;
        e.id = text(j, "id");
        if (e.id.empty()) e.id = isDir ? uuid() : randomHex(12);
        e.name = text(j, "name");
        e.icon = text(j, "icon");
        e.teamId = text(j, "teamId");
        e.projectId = text(j, "projectId");
        e.parentId = text(j, "parentId");
        e.isDir = isDir;
        if (auto m = j.find("members"); m != j.end() && m->is_object()) {
            e.hasMembers = true;
            for (auto& [uid, role] : m->items()) e.roles[uid] = role.is_number_integer() ? role.get<int>() : 0;
        }
        return e;
    }

    void addDefaultFolder(const std::string& projectId) {
        for (const auto& f : folders)
            if (f.projectId == projectId && f.parentId.empty() && f.name == "[default-unorganizedDir]") return;
        Entry f;
        f.id = uuid();
        f.name = "[default-unorganizedDir]";
        f.projectId = projectId;
        f.isDir = true;
        folders.push_back(f);
    }

    // --- requests ---

    std::optional<std::string> caller(const httplib::Request& req) const {
        std::string h = req.get_header_value("Authorization");
        if (h.rfind("Bearer ", 0) != 0) return std::nullopt;
        auto it = tokens.find(h.substr(7));
        if (it == tokens.end()) return std::nullopt;
        return it->second;
    }

    static void reply(httplib::Response& res, int status, const json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    // A paged answer of `entries` (already filtered), sorted by name.
    json page(const std::string& path, std::vector<json> entries, const json& body) const {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const json& a, const json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
        std::int64_t index = body.value("pageIndex", 0);
        std::int64_t limit = body.value("limit", 100);
        limit = std::clamp<std::int64_t>(limit, 1, 1000);
        index = std::max<std::int64_t>(index, 0);
        ListShape shape;
        if (auto it = shapes.find(path); it != shapes.end()) shape = it->second;
        json list = json::array();
        if (shape.endless) {
            for (std::int64_t i = 0; i < limit; ++i) {
                list.push_back(json{{"icon", ""}, {"id", "gen-" + std::to_string(index * limit + i)}, {"name", "条目"},
                                    {"role", nullptr}, {"isDir", false}, {"projectId", ""}});
            }
        } else {
            for (std::int64_t i = index * limit; i < (index + 1) * limit && i < static_cast<std::int64_t>(entries.size()); ++i) {
                list.push_back(entries[static_cast<std::size_t>(i)]);
            }
        }
        json out = json::object();
        if (!shape.omitList) out["list"] = list;
        std::int64_t total = shape.endless ? (index + 2) * limit : static_cast<std::int64_t>(entries.size());
        if (!shape.omitHasMore) out["hasMore"] = shape.hasMore ? *shape.hasMore : (index + 1) * limit < total;
        if (!shape.omitTotal) out["total"] = shape.total ? *shape.total : total;
        return out;
    }

    // Answers one API call; `uid` is the caller.
    void api(const std::string& path, const json& body, const std::string& uid, httplib::Response& res) {
        auto str = [&](const char* k) { return body.is_object() ? text(body, k) : std::string(); };
        if (path == "/auth/user-info") return reply(res, 200, userJSON(*user(uid)));
        if (path == "/team/user-teams") {
            std::vector<json> out;
            for (const auto& t : teams)
                if (visible(t, uid)) out.push_back(itemJSON(t, uid));
            return reply(res, 200, page(path, out, body));
        }
        if (path == "/project/team-projects") {
            std::string team = str("teamId");
            std::vector<json> out;
            for (const auto& p : projects)
                if (p.teamId == team && visible(p, uid)) out.push_back(itemJSON(p, uid));
            return reply(res, 200, page(path, out, body));
        }
        if (path == "/anynode/get") {
            for (const auto& f : folders)
                if (f.id == str("id") && f.projectId == str("projectId")) return reply(res, 200, itemJSON(f, uid));
            return reply(res, 404, json{{"message", "not found"}});
        }
        if (path == "/anynode/list") {
            if (!body.is_object()) return reply(res, 400, json{{"message", "bad request"}});
            std::string parent;
            if (auto it = body.find("id"); it != body.end() && it->is_string()) parent = it->get<std::string>();
            bool dirsOnly = str("type") == "dir";
            std::vector<json> out;
            for (const auto& f : folders)
                if (f.projectId == str("projectId") && f.parentId == parent && (f.isDir || !dirsOnly)) out.push_back(itemJSON(f, uid));
            return reply(res, 200, page(path, out, body));
        }
        if (path == "/anynode/use-default-node") {
            addDefaultFolder(str("projectId"));
            for (const auto& f : folders)
                if (f.projectId == str("projectId") && f.parentId.empty() && f.name == "[default-unorganizedDir]")
                    return reply(res, 200, json{{"id", f.id}});
        }
        reply(res, 404, json{{"message", "not found"}});
    }

    void remoteLogin(const json& body, httplib::Response& res) {
        std::string key = body.is_object() ? text(body, "key") : "";
        std::string code = body.is_object() ? text(body, "code") : "";
        if (!isHex(key, 32) || !isHex(code, 128)) return reply(res, 400, json{{"message", "bad request"}});
        auto it = approvals.find(key);
        if (it == approvals.end() && autoApprove && !users.empty()) {
            it = approvals.emplace(key, Approval{code, users.front().id, false}).first;
        }
        if (it == approvals.end() || !sameSecret(it->second.code, code)) return reply(res, 200, json::object());
        if (it->second.denied) {
            approvals.erase(it);
            return reply(res, 403, json{{"message", "denied"}});
        }
        const UserRec* u = user(it->second.userId);
        approvals.erase(it);  // a login is collected once
        if (!u) return reply(res, 200, json::object());
        std::string token = randomHex(32);
        tokens[token] = u->id;
        reply(res, 200, json{{"token", token}, {"userInfo", userJSON(*u)}});
    }

    // Records the request, then applies the first matching fault; true when the fault has answered.
    // Called without the lock held, since a fault may wait.
    bool recordAndFault(const httplib::Request& req, httplib::Response& res) {
        std::optional<Fault> fault;
        {
            std::lock_guard lock(mu);
            Recorded r{req.method, req.path, req.get_header_value("Content-Type"), std::nullopt, req.body};
            if (req.has_header("Authorization")) r.authorization = req.get_header_value("Authorization");
            recorded.push_back(std::move(r));
            for (auto it = faults.begin(); it != faults.end(); ++it) {
                if (it->path != "*" && it->path != req.path) continue;
                fault = *it;
                if (it->times > 0 && --it->times == 0) faults.erase(it);
                break;
            }
        }
        if (!fault) return false;
        if (fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
        if (fault->closeConnection) {
            dropConnection(req);
        } else if (fault->emptyOk) {
            res.status = 200;
        } else if (fault->status != 0) {
            res.status = fault->status;
            res.set_content(fault->body.empty() ? std::string(R"({"message":"injected fault"})") : fault->body, "application/json");
            if (fault->status >= 300 && fault->status < 400) res.set_header("Location", "/auth/user-info");
        } else {
            return false;
        }
        return true;
    }

    void loginPage(const httplib::Request& req, httplib::Response& res) {
        std::string key = req.get_param_value("key"), code = req.get_param_value("code");
        if (!isHex(key, 32) || !isHex(code, 128)) {
            res.status = 400;
            res.set_content("<!doctype html><meta charset=utf-8><p>登录链接无效</p>", "text/html; charset=utf-8");
            return;
        }
        std::string options;
        for (const auto& u : users) options += "<option value=\"" + base::escapeHtml(u.id) + "\">" + base::escapeHtml(u.name) + "</option>";
        std::string hidden = "<input type=hidden name=key value=\"" + key + "\"><input type=hidden name=code value=\"" + code + "\">";
        std::string page =
            "<!doctype html><html lang=zh-CN><meta charset=utf-8><title>Tessra 登录授权</title>"
            "<h1>TessraDrop 请求登录</h1><p>请求编号：" + key.substr(0, 8) + "</p>"
            "<form method=post action=\"/remote-login-auth\">" + hidden +
            "<label>账号 <select name=user>" + options + "</select></label> "
            "<button name=action value=approve>允许</button> <button name=action value=deny>拒绝</button></form></html>";
        res.set_content(page, "text/html; charset=utf-8");
    }

    void loginDecision(const httplib::Request& req, httplib::Response& res) {
        std::string key = req.get_param_value("key"), code = req.get_param_value("code");
        std::string action = req.get_param_value("action"), uid = req.get_param_value("user");
        if (!isHex(key, 32) || !isHex(code, 128) || (action != "approve" && action != "deny") || (action == "approve" && !user(uid))) {
            res.status = 400;
            res.set_content("<!doctype html><meta charset=utf-8><p>请求无效</p>", "text/html; charset=utf-8");
            return;
        }
        approvals[key] = Approval{code, uid, action == "deny"};
        res.set_content(std::string("<!doctype html><meta charset=utf-8><p>") + (action == "deny" ? "已拒绝" : "已允许，请回到 TessraDrop") + "</p>",
                        "text/html; charset=utf-8");
    }
};

Service::Service() : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.server.set_payload_max_length(16 << 20);

    auto logger = [&s](const httplib::Request& req, const httplib::Response& res) {
        std::function<void(const std::string&)> log;
        {
            std::lock_guard lock(s.mu);
            log = s.log;
        }
        if (log) log(req.method + " " + req.path + " " + std::to_string(res.status));
    };
    s.server.set_logger(logger);
    s.web.set_logger(logger);

    auto apiHandler = [&s](const httplib::Request& req, httplib::Response& res) {
        if (s.recordAndFault(req, res)) return;
        json body;
        try {
            body = req.body.empty() ? json(nullptr) : json::parse(req.body);
        } catch (const json::exception&) {
            return Impl::reply(res, 400, json{{"message", "bad json"}});
        }
        std::lock_guard lock(s.mu);
        if (req.path == "/auth/remote-login") return s.remoteLogin(body, res);
        auto uid = s.caller(req);
        if (!uid) return Impl::reply(res, 401, json{{"message", "unauthorized"}});
        s.api(req.path, body, *uid, res);
    };
    for (const char* path : {"/auth/user-info", "/team/user-teams", "/project/team-projects", "/anynode/get", "/anynode/list",
                             "/anynode/use-default-node", "/auth/remote-login"}) {
        s.server.Post(path, apiHandler);
        s.server.Get(path, apiHandler);
    }
    for (httplib::Server* srv : {&s.server, &s.web}) {
        // A short keep-alive time lets stop() return soon while clients keep connections pooled.
        // One request per connection: this httplib never reads the body of a GET (the client sends
        // "null"), which would otherwise be read as the start of the next request; and a dropped
        // connection is then always a fresh one, which is how a close before any answer looks.
        srv->set_keep_alive_timeout(1);
        srv->set_keep_alive_max_count(1);
        srv->set_tcp_nodelay(true);
        srv->Get("/remote-login-auth", [&s](const httplib::Request& req, httplib::Response& res) {
            if (s.recordAndFault(req, res)) return;
            std::lock_guard lock(s.mu);
            s.loginPage(req, res);
        });
        srv->Post("/remote-login-auth", [&s](const httplib::Request& req, httplib::Response& res) {
            if (s.recordAndFault(req, res)) return;
            std::lock_guard lock(s.mu);
            s.loginDecision(req, res);
        });
    }
}

Service::~Service() { stop(); }

base::Result<int> Service::startWeb(const std::string& host, int port) {
    Impl& s = *impl_;
    if (host != "127.0.0.1" && host != "::1" && host != "localhost") return base::fail("devservice listens on loopback only");
    if (port == 0) s.webPort = s.web.bind_to_any_port(host);
    else s.webPort = s.web.bind_to_port(host, port) ? port : -1;
    if (s.webPort <= 0) return base::fail("cannot listen on " + host + ":" + std::to_string(port));
    s.webThread = std::thread([&s] { s.web.listen_after_bind(); });
    for (int i = 0; i < 2000 && !s.web.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return s.webPort;
}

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
        for (const auto& t : data.value("teams", json::array())) s.teams.push_back(s.entry(t, false));
        for (const auto& p : data.value("projects", json::array())) {
            s.projects.push_back(s.entry(p, false));
            s.projects.back().projectId = s.projects.back().id;
            s.addDefaultFolder(s.projects.back().id);
        }
        for (const auto& f : data.value("folders", json::array())) s.folders.push_back(s.entry(f, true));
        // Generated entries for large lists: {"generate": {"teams": N}} adds N teams visible to everyone.
        if (auto g = data.find("generate"); g != data.end() && g->is_object()) {
            int n = g->value("teams", 0);
            for (int i = 0; i < n; ++i) {
                Entry e;
                e.id = "team-" + std::to_string(i);
                char name[32];
                std::snprintf(name, sizeof name, "团队%06d", i);
                e.name = name;
                s.teams.push_back(e);
            }
        }
    } catch (const json::exception& e) {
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

base::Result<int> Service::start(const std::string& host, int port) {
    Impl& s = *impl_;
    if (host != "127.0.0.1" && host != "::1" && host != "localhost") return base::fail("devservice listens on loopback only");
    s.host = host;
    if (port == 0) s.port = s.server.bind_to_any_port(host);
    else s.port = s.server.bind_to_port(host, port) ? port : -1;
    if (s.port <= 0) return base::fail("cannot listen on " + host + ":" + std::to_string(port));
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    for (int i = 0; i < 2000 && !s.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return s.port;
}

void Service::stop() {
    if (impl_->thread.joinable()) {
        impl_->server.stop();
        impl_->thread.join();
    }
    if (impl_->webThread.joinable()) {
        impl_->web.stop();
        impl_->webThread.join();
    }
}

std::string Service::url() const { return "http://" + impl_->host + ":" + std::to_string(impl_->port); }

std::string Service::issueToken(const std::string& userId) {
    std::lock_guard lock(impl_->mu);
    std::string t = randomHex(32);
    impl_->tokens[t] = userId;
    return t;
}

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
void Service::setLogger(std::function<void(const std::string&)> log) {
    std::lock_guard lock(impl_->mu);
    impl_->log = std::move(log);
}

}  // namespace devservice
