// The JSON API. Every body is checked the way the service checks it: exactly the keys a call takes,
// each of its type and, where the call fixes one, of its value; ids that name no project or folder are
// 404 (nothing is created for them).
#include <algorithm>
#include <set>

#include "base/crypto.h"
#include "service_impl.h"

namespace devservice {
namespace {

// 16 << 20 is 16,777,216 bytes. The route handler passes it to readAll and answers 413 when that
// yields nothing, before the request is recorded or parsed.
constexpr std::size_t bodyLimit = 16 << 20;

void reply(HttpResponse& res, int status, const json& body) { res.set(status, body.dump(), "application/json"); }
void refuse(HttpResponse& res, int status, const std::string& message) { Service::Impl::refuseJSON(res, status, message); }

// Why `o` is not an object with all the `required` keys and no key outside `required` and `optional`;
// empty when it is.
std::string keysProblem(const json& o, std::initializer_list<const char*> required, std::initializer_list<const char*> optional = {}) {
    // This test comes first because the key lookups below need an object. An empty request body,
    // which the route handler turns into null, ends here too.
    if (!o.is_object()) return "body must be an object";
    for (const char* k : required)
        if (!o.contains(k)) return std::string("missing key ") + k;
    // All required keys are known to be present at this point, so this pass looks for strangers
    // alone. With required {"projectId"} and a body {"projectId": "a", "x": 1}, the answer is
    // "unknown key x".
    for (const auto& [k, v] : o.items()) {
        auto named = [&](const char* n) { return k == n; };
        if (std::none_of(required.begin(), required.end(), named) && std::none_of(optional.begin(), optional.end(), named))
            return "unknown key " + k;
    }
    return {};
}

// The contains test must stay in front: operator[] on a const json with a missing key is undefined
// behaviour. An empty string counts as missing text, so callers can use the value as an id or name
// without a further test.
bool isText(const json& o, const char* key) { return o.contains(key) && o[key].is_string() && !o[key].get<std::string>().empty(); }
// The JSON parser stores a whole number without a sign as unsigned, so 0 and 25 pass while -1 and
// 1.0 are refused. Callers can then read the value as uint64_t.
bool isCount(const json& o, const char* key) { return o.contains(key) && o[key].is_number_unsigned(); }
// Compares by JSON value: the string "true" does not equal true, while numbers are compared across
// number types, so a signed 2 written here matches an unsigned 2 from the parser.
bool isValue(const json& o, const char* key, const json& value) { return o.contains(key) && o[key] == value; }

// The paging keys that every list call carries.
constexpr std::initializer_list<const char*> pagingKeys = {"pageIndex", "limit", "sort"};
// Must pass before page() runs, which reads pageIndex and limit without testing them. The two
// bounds also keep its arithmetic small: the largest index times the largest limit is 1,000,000 *
// 1000 = 1,000,000,000, far inside int64_t.
std::string pagingProblem(const json& body) {
    if (!isCount(body, "pageIndex") || body["pageIndex"].get<std::uint64_t>() > 1'000'000) return "pageIndex must be a count";
    if (!isCount(body, "limit") || body["limit"].get<std::uint64_t>() < 1 || body["limit"].get<std::uint64_t>() > 1000)
        return "limit must be 1 to 1000";
    if (!isValue(body, "sort", "name")) return "sort must be \"name\"";
    return {};
}

bool isBase58(const std::string& s) {
    static constexpr std::string_view alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    return !s.empty() && s.size() <= 44 && s.find_first_not_of(alphabet) == std::string::npos;
}

// The text is decoded and its bytes counted: an MD5 has 16 of them. The hexadecimal spelling of
// the same digest decodes to a different length and is refused.
bool isMD5(const std::string& s) {
    auto raw = base::crypto::base64Decode(s);
    return raw && raw->size() == 16;
}

// An RFC 3339 time in UTC as the client writes it: 2006-01-02T15:04:05, up to nine fraction digits, Z.
bool isUploadDate(const std::string& s) {
    // In the form a 'd' stands for any digit and every other character for itself. It is 19
    // characters long, so with the closing Z the shortest accepted text has 20, and the loop below
    // can index s without a further bound.
    static constexpr std::string_view form = "dddd-dd-ddTdd:dd:dd";
    if (s.size() < form.size() + 1 || s.back() != 'Z') return false;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != form[i]) return false;
    // What lies between the seconds and the Z. For "2006-01-02T15:04:05.25Z" the size is 23, so 23
    // - 19 - 1 = 3 characters remain: ".25".
    std::string_view fraction = std::string_view(s).substr(form.size(), s.size() - form.size() - 1);
    if (fraction.empty()) return true;
    // Two to ten characters are the dot and one to nine digits. A last digit of 0 is refused, so
    // ".25" passes and ".250" does not; a zero fraction has to be left out altogether.
    return fraction.size() >= 2 && fraction.size() <= 10 && fraction[0] == '.' && fraction.back() != '0' &&
           std::all_of(fraction.begin() + 1, fraction.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Why `n` is not a complete prototype node of project `projectId` saved by `uid`; empty when it is.
std::string nodeProblem(const json& n, const std::string& projectId, const std::string& uid) {
    // This has to come first: the lookups below use operator[] on a const node, which needs the
    // key to exist. The first problem found is the one reported, so the order of the tests decides
    // the message.
    if (auto p = keysProblem(n, {"id", "projectId", "parentId", "name", "type", "isDir", "size", "files", "preview", "cmodif", "modif",
                                 "key", "meta"});
        !p.empty())
        return "node: " + p;
    // The is_string test guards the conversion that isUUID needs; converting another JSON type to
    // a string would throw instead of giving a 400.
    if (!n["id"].is_string() || !isUUID(n["id"])) return "node id must be a UUID";
    if (!isValue(n, "projectId", projectId)) return "node projectId must be the project";
    if (!n["parentId"].is_string() || !isUUID(n["parentId"])) return "node parentId must be a UUID";
    if (!isText(n, "name")) return "node name must not be empty";
    if (!isValue(n, "type", "webDir")) return "node type must be \"webDir\"";
    if (!isValue(n, "isDir", false)) return "node isDir must be false";
    if (!isCount(n, "size")) return "node size must be a count";
    const json& files = n["files"];
    if (!files.is_object() || !isValue(files, "__overwrite__", true)) return "node files must hold \"__overwrite__\": true";
    // Adds up the declared sizes so that the node's own size can be compared with them. Files of
    // 10 and 20 bytes need a node size of 30.
    std::uint64_t total = 0;
    for (const auto& [name, file] : files.items()) {
        // The marker sits among the file names but holds true, not a file object, so it would fail
        // the test below.
        if (name == "__overwrite__") continue;
        if (!keysProblem(file, {"url", "size"}).empty() || !isText(file, "url") || !isCount(file, "size"))
            return "node file " + name + " must be {\"url\", \"size\"}";
        total += file["size"].get<std::uint64_t>();
    }
    // The marker, already known to be present, counts as one entry, so fewer than two means that
    // no file is named.
    if (files.size() < 2) return "node files must name at least one file";
    if (total != n["size"].get<std::uint64_t>()) return "node size must be the sum of its files";
    if (!n["preview"].is_object() || !n["preview"].empty()) return "node preview must be {}";
    // Both times must be equal because each saved node is treated as newly made, also when
    // setNodes later puts it in place of an existing prototype.
    if (!n["cmodif"].is_number_integer() || n["cmodif"].get<std::int64_t>() <= 0 || n["modif"] != n["cmodif"])
        return "node cmodif and modif must be the same time in milliseconds";
    // The prefix "tessra-drop:" is 12 characters long, so a size of 12 or less means that nothing
    // follows it.
    if (!isText(n, "key") || !n["key"].get<std::string>().starts_with("tessra-drop:") || n["key"].get<std::string>().size() <= 12)
        return "node key must be \"tessra-drop:\" and the job id";
    const json& meta = n["meta"];
    // Covers a meta that is not an object as well, and makes the lookups on meta below valid.
    if (auto p = keysProblem(meta, {"ext", "metaVer", "uploadDate", "uploadUserId", "fileName"}); !p.empty()) return "node meta: " + p;
    if (!isValue(meta, "ext", "axure-web") || !isValue(meta, "metaVer", 2)) return "node meta must be axure-web, version 2";
    if (!meta["uploadDate"].is_string() || !isUploadDate(meta["uploadDate"])) return "node meta uploadDate must be an RFC 3339 UTC time";
    if (!isValue(meta, "uploadUserId", uid)) return "node meta uploadUserId must be the caller";
    // The name was found to be non-empty text above, so equality also settles the type of
    // fileName.
    if (meta["fileName"] != n["name"]) return "node meta fileName must be the node's name";
    return {};
}

}  // namespace

// Calls of the API: each gets the parsed body and the caller, with the lock held.
struct ApiCalls {
    // An ApiCalls is made for one request and keeps nothing between calls. Pointers and iterators
    // the methods take from s are good because the route handler holds the lock until the call
    // returns.
    Service::Impl& s;

    // Whether `uid` may add content to the project: a role above 32, or a project open to everyone.
    bool mayEdit(const Entry& p, const std::string& uid) const {
        // A project without members is open to any caller. Otherwise the caller needs a role of
        // its own, and 32 itself is not enough: 33 may edit, 32 may not, and a caller with no role
        // may not.
        if (!p.hasMembers) return true;
        auto it = p.roles.find(uid);
        return it != p.roles.end() && it->second > 32;
    }
    // The project `id` as `uid` sees it, or null.
    Entry* visibleProject(const json& id, const std::string& uid) {
        // Takes raw JSON so that callers may pass an unchecked value: anything but a string gives
        // null. A project that does not exist and one the caller may not see give the same null,
        // so both end in the same 404.
        Entry* p = id.is_string() ? s.project(id) : nullptr;
        return p && s.visible(*p, uid) ? p : nullptr;
    }

    // A paged answer of `entries`, sorted by name (equal names keep their order).
    json page(const std::string& path, std::vector<json> entries, const json& body) const {
        // Every entry must carry "name", since the comparison reads it from a const object.
        // Sorting the whole list before cutting it keeps the pages consistent: an entry does not
        // move between pages while the data stays the same.
        std::stable_sort(entries.begin(), entries.end(), [](const json& a, const json& b) { return a["name"] < b["name"]; });
        auto index = body["pageIndex"].get<std::int64_t>(), limit = body["limit"].get<std::int64_t>();
        ListShape shape;
        // A test can set a shape for a path to bend the answer. The path each caller passes must
        // be the one its route is registered under, or the shape set for it is not found; without
        // one, the default shape applies.
        if (auto it = s.shapes.find(path); it != s.shapes.end()) shape = it->second;
        json list = json::array();
        // An endless list ignores the entries and makes up a full page for whatever index is
        // asked. Index 2 with limit 50 gives the ids gen-100 to gen-149, so pages of one limit do
        // not repeat ids.
        if (shape.endless) {
            for (std::int64_t i = 0; i < limit; ++i) {
                list.push_back(json{{"icon", ""}, {"id", "gen-" + std::to_string(index * limit + i)}, {"name", "条目"},
                                    {"role", nullptr}, {"isDir", false}, {"projectId", ""}});
            }
        } else {
            // With five entries and limit 2, index 1 takes entries 2 and 3, and index 2 takes
            // entry 4 alone. An index past the end gives an empty list, not an error.
            for (std::int64_t i = index * limit; i < (index + 1) * limit && i < static_cast<std::int64_t>(entries.size()); ++i)
                list.push_back(entries[static_cast<std::size_t>(i)]);
        }
        json out = json::object();
        if (!shape.omitList) out["list"] = list;
        // For an endless list the total lies two pages beyond the start of this one, so the
        // comparison below finds more to fetch on each page.
        std::int64_t total = shape.endless ? (index + 2) * limit : static_cast<std::int64_t>(entries.size());
        // Worked out from the real total, not from shape.total, so a test can make the two
        // disagree. With five entries and limit 2, index 1 gives 4 < 5, true, and index 2 gives 6
        // < 5, false.
        if (!shape.omitHasMore) out["hasMore"] = shape.hasMore ? *shape.hasMore : (index + 1) * limit < total;
        if (!shape.omitTotal) out["total"] = shape.total ? *shape.total : total;
        return out;
    }

    void userInfo(const json& body, const std::string& uid, HttpResponse& res) {
        // The route handler turns an empty body into null, which is what a GET without a body
        // arrives as.
        if (!body.is_null()) return refuse(res, 400, "this call takes no body");
        // The uid comes from the token map, and the user is dereferenced without a test: a token
        // must not outlive its user.
        reply(res, 200, s.userJSON(*s.user(uid)));
    }

    void userTeams(const json& body, const std::string& uid, HttpResponse& res) {
        if (auto p = keysProblem(body, pagingKeys); !p.empty()) return refuse(res, 400, p);
        if (auto p = pagingProblem(body); !p.empty()) return refuse(res, 400, p);
        std::vector<json> out;
        // Teams the caller may not see are dropped before paging, so total and hasMore count the
        // visible ones alone.
        for (const auto& t : s.teams)
            if (s.visible(t, uid)) out.push_back(s.itemJSON(t, uid));
        reply(res, 200, page("/team/user-teams", out, body));
    }

    void teamProjects(const json& body, const std::string& uid, HttpResponse& res) {
        if (auto p = keysProblem(body, {"teamId", "pageIndex", "limit", "sort"}); !p.empty()) return refuse(res, 400, p);
        if (auto p = pagingProblem(body); !p.empty()) return refuse(res, 400, p);
        if (!isText(body, "teamId")) return refuse(res, 400, "teamId must be an id");
        auto team = std::find_if(s.teams.begin(), s.teams.end(), [&](const Entry& t) { return t.id == body["teamId"].get<std::string>(); });
        // An unseen team is answered like an unknown one, so the reply does not tell the caller
        // that it exists.
        if (team == s.teams.end() || !s.visible(*team, uid)) return refuse(res, 404, "team not found");
        std::vector<json> out;
        // Seeing the team is not enough; each project is tested for this caller as well.
        for (const auto& p : s.projects)
            if (p.teamId == team->id && s.visible(p, uid)) out.push_back(s.itemJSON(p, uid));
        reply(res, 200, page("/project/team-projects", out, body));
    }

    void nodeGet(const json& body, const std::string& uid, HttpResponse& res) {
        if (auto p = keysProblem(body, {"lv", "projectId", "id"}); !p.empty()) return refuse(res, 400, p);
        if (!isValue(body, "lv", "base")) return refuse(res, 400, "lv must be \"base\"");
        if (!isText(body, "projectId") || !isText(body, "id")) return refuse(res, 400, "projectId and id must be ids");
        if (!visibleProject(body["projectId"], uid)) return refuse(res, 404, "project not found");
        // As the service does, the node is found by its id in any project the user can see, a file as
        // well as a folder: the caller checks its kind and its project.
        const std::string id = body["id"].get<std::string>();
        for (const Entry& f : s.folders) {
            // The owner is looked up for each entry, since the node may lie in a project other
            // than the one in the body. An entry whose project is gone or unseen is passed over
            // and the search goes on.
            const Entry* owner = s.project(f.projectId);
            if (f.id == id && owner && s.visible(*owner, uid)) return reply(res, 200, s.itemJSON(f, uid));
        }
        refuse(res, 404, "node not found");
    }

    void nodeList(const json& body, const std::string& uid, HttpResponse& res) {
        if (auto p = keysProblem(body, {"projectId", "id", "lv", "pageIndex", "limit", "sort"}, {"type"}); !p.empty())
            return refuse(res, 400, p);
        if (auto p = pagingProblem(body); !p.empty()) return refuse(res, 400, p);
        if (!isValue(body, "lv", "mini")) return refuse(res, 400, "lv must be \"mini\"");
        if (body.contains("type") && !isValue(body, "type", "dir")) return refuse(res, 400, "type must be \"dir\"");
        // The "id" key is required but may be null, which asks for the top level of the project.
        // An empty string is refused, so the empty parent used below can come from null alone.
        if (!isText(body, "projectId") || !(body["id"].is_null() || isText(body, "id")))
            return refuse(res, 400, "projectId must be an id, id an id or null");
        Entry* p = visibleProject(body["projectId"], uid);
        if (!p) return refuse(res, 404, "project not found");
        // Entries at the top level have an empty parentId, so null becomes the empty string and
        // one comparison serves both cases.
        std::string parent = body["id"].is_null() ? std::string() : body["id"].get<std::string>();
        if (!parent.empty()) {
            // The lookup is bound to the project, so a folder of another project is not found
            // here. A file cannot be listed either.
            const Entry* f = s.folder(p->id, parent);
            if (!f || !f->isDir) return refuse(res, 404, "folder not found");
        }
        // The presence of the key is enough, as its one permitted value was checked above.
        const bool dirsOnly = body.contains("type");
        std::vector<json> out;
        // Takes direct children only: an entry deeper down has another parentId and needs a call
        // of its own.
        for (const auto& f : s.folders)
            if (f.projectId == p->id && f.parentId == parent && (f.isDir || !dirsOnly)) out.push_back(s.itemJSON(f, uid));
        reply(res, 200, page("/anynode/list", out, body));
    }

    void defaultNode(const json& body, const std::string& uid, HttpResponse& res) {
        if (auto p = keysProblem(body, {"name", "lv", "projectId"}); !p.empty()) return refuse(res, 400, p);
        if (!isValue(body, "name", "[default-unorganizedDir]") || !isValue(body, "lv", "base"))
            return refuse(res, 400, "name must be \"[default-unorganizedDir]\" and lv \"base\"");
        // The type of projectId is not tested before this; visibleProject gives null for a value
        // that is not a string, which makes it a 404 and not a 400.
        Entry* p = visibleProject(body["projectId"], uid);
        if (!p) return refuse(res, 404, "project not found");
        // The folder must lie at the top level: one of the same name inside another folder, or a
        // file of that name, does not count. When there is none, the call answers 404 and does not
        // make it.
        for (const auto& f : s.folders)
            if (f.projectId == p->id && f.isDir && f.parentId.empty() && f.name == "[default-unorganizedDir]")
                return reply(res, 200, json{{"id", f.id}});
        refuse(res, 404, "folder not found");
    }

    void projectAccess(const json& body, const std::string& uid, HttpResponse& res) {
        if (auto p = keysProblem(body, {"projectIds"}); !p.empty()) return refuse(res, 400, p);
        const json& ids = body["projectIds"];
        if (!ids.is_array() || ids.empty() || !std::all_of(ids.begin(), ids.end(), [](const json& id) { return id.is_string(); }))
            return refuse(res, 400, "projectIds must be a list of ids");
        json access = json::array();
        for (const auto& id : ids) {
            const Entry* p = visibleProject(id, uid);
            // An unknown or unseen project adds no entry, so the answer can be shorter than the
            // request: for three ids of which the second is unseen, two roles come back, those of
            // the first and third.
            if (!p) continue;
            auto it = p->roles.find(uid);
            // A project can be visible to a caller who has no role in it; the role is then null,
            // which keeps it apart from a role of 0.
            access.push_back(json{{"role", it == p->roles.end() ? json(nullptr) : json(it->second)}});
        }
        reply(res, 200, json{{"access", access}});
    }

    void projectSize(const json& body, const std::string& uid, HttpResponse& res) {
        if (auto p = keysProblem(body, {"projectId"}); !p.empty()) return refuse(res, 400, p);
        const Entry* p = visibleProject(body["projectId"], uid);
        if (!p) return refuse(res, 404, "project not found");
        // Stands in when the project's team is not in the list, so that the reply is built from a
        // default Entry's sizes and not from a null pointer.
        Entry none;
        const Entry* team = &none;
        for (const auto& t : s.teams)
            if (t.id == p->teamId) team = &t;
        // The use is the figure set for the team plus the bytes uploaded to this service, so it
        // grows as files are stored.
        reply(res, 200, json{{"teamSizeMax", team->sizeMax}, {"teamSizeUse", team->sizeUse + teamStored(p->teamId)}});
    }

    // Bytes stored for the projects of a team: object keys start with "projects/<project id>/".
    double teamStored(const std::string& teamId) const {
        double total = 0;
        // The slash after the project id matters: without it, project "p1" would also count the
        // objects of "p10".
        for (const auto& [key, object] : s.objects)
            for (const auto& p : s.projects)
                if (p.teamId == teamId && key.starts_with("projects/" + p.id + "/")) total += static_cast<double>(object->bytes.size());
        return total;
    }

    // One ticket per file request: a presigned PUT valid for an hour. Keys are content addresses
    // ("projects/<project id>/<sha256>"), so the same bytes meet an existing object.
    void fileTokens(const json& body, const std::string& uid, HttpResponse& res) {
        if (auto p = keysProblem(body, {"projectId", "storage", "fileReqs"}); !p.empty()) return refuse(res, 400, p);
        if (!isValue(body, "storage", "oss")) return refuse(res, 400, "storage must be \"oss\"");
        const json& reqs = body["fileReqs"];
        if (!reqs.is_array() || reqs.empty()) return refuse(res, 400, "fileReqs must be a list of files");
        // All requests are checked before a ticket is made, so one bad entry refuses the whole
        // call and no address is handed out.
        for (const auto& r : reqs) {
            if (auto p = keysProblem(r, {"md5", "sha256", "size", "type"}); !p.empty()) return refuse(res, 400, "file request: " + p);
            if (!r["md5"].is_string() || !isMD5(r["md5"])) return refuse(res, 400, "md5 must be a Base64 MD5");
            if (!r["sha256"].is_string() || !isBase58(r["sha256"])) return refuse(res, 400, "sha256 must be Base58");
            if (!isCount(r, "size")) return refuse(res, 400, "size must be a count");
            if (!isText(r, "type")) return refuse(res, 400, "type must be a media type");
        }
        Entry* p = visibleProject(body["projectId"], uid);
        if (!p) return refuse(res, 404, "project not found");
        // This caller can see the project, so 403 tells them nothing new; an unseen project was
        // answered with 404 above.
        if (!mayEdit(*p, uid)) return refuse(res, 403, "forbidden");
        json tickets = json::array();
        for (const auto& r : reqs) {
            std::string key = "projects/" + p->id + "/" + r["sha256"].get<std::string>();
            std::string md5 = r["md5"], type = r["type"];
            // The address is made for this key, MD5, size and type together, so a change to one of
            // them calls for a new address, as the hook code below shows.
            tickets.push_back(json{{"putObejctUrl", s.presignedPut(key, md5, r["size"].get<std::uint64_t>(), type)},
                                   {"key", key}, {"md5", md5}, {"type", type}});
        }
        if (s.ticketHook) {
            // A test may change a ticket's type: the address is then signed for the type the ticket names.
            json issued = tickets;
            s.ticketHook(tickets);
            // The hook may leave something that is not a list, or a list of another length. The
            // first test skips the loop in the one case, and the smaller size keeps the index
            // inside both lists in the other.
            for (std::size_t i = 0; tickets.is_array() && i < std::min(tickets.size(), issued.size()); ++i) {
                json& t = tickets[i];
                // An address that differs from the issued one was changed by the hook on purpose
                // and is left alone.
                if (!t.is_object() || t.value("putObejctUrl", json()) != issued[i]["putObejctUrl"]) continue;
                // When the hook has removed or emptied the type, the one from the request is used.
                std::string type = text(t, "type").empty() ? reqs[i]["type"].get<std::string>() : text(t, "type");
                // Key, MD5 and size come from the issued ticket and the request, not from the
                // changed ticket, so a hook that alters the ticket's key does not move the upload.
                t["putObejctUrl"] = s.presignedPut(issued[i]["key"], reqs[i]["md5"], reqs[i]["size"].get<std::uint64_t>(), type);
            }
        }
        reply(res, 200, tickets);
    }

    // Each node replaces the prototype of the same "key" (or "name", as "uniqueBy" says) in its folder,
    // keeping that prototype's id, or is created under its own "id".
    void setNodes(const json& body, const std::string& uid, HttpResponse& res) {
        if (auto p = keysProblem(body, {"projectId", "nodes", "uniqueBy"}); !p.empty()) return refuse(res, 400, p);
        if (!isValue(body, "uniqueBy", "key") && !isValue(body, "uniqueBy", "name")) return refuse(res, 400, "uniqueBy must be key or name");
        if (!body["nodes"].is_array() || body["nodes"].empty()) return refuse(res, 400, "nodes must be a list of nodes");
        Entry* p = visibleProject(body["projectId"], uid);
        if (!p) return refuse(res, 404, "project not found");
        if (!mayEdit(*p, uid)) return refuse(res, 403, "forbidden");
        // Every node and its folder are checked before the first one is saved, so a refused call
        // leaves the stored folders as they were. nodeProblem must precede the folder lookup,
        // which converts parentId to a string.
        for (const auto& n : body["nodes"]) {
            if (auto problem = nodeProblem(n, p->id, uid); !problem.empty()) return refuse(res, 400, problem);
            const Entry* parent = s.folder(p->id, n["parentId"]);
            if (!parent || !parent->isDir) return refuse(res, 404, "folder not found");
        }
        const std::string uniqueBy = body["uniqueBy"];
        json updateIds = json::array(), createIds = json::array();
        // A copy, because the id may be rewritten below while the body is const.
        for (json n : body["nodes"]) {
            const std::string parent = n["parentId"], match = n[uniqueBy];
            // Matches files in the same project and folder, so the same key in another folder
            // makes a second prototype. Nodes added earlier in this call are searched as well: of
            // two new nodes with one key, the second replaces the first, and the id appears in
            // both createIds and updateIds.
            auto existing = std::find_if(s.folders.begin(), s.folders.end(), [&](const Entry& f) {
                return !f.isDir && f.projectId == p->id && f.parentId == parent && text(f.node, uniqueBy.c_str()) == match;
            });
            if (existing != s.folders.end()) {
                // The kept id must go into the node before it is stored, or the entry and its node
                // would name different ids.
                n["id"] = existing->id;
                existing->name = n["name"];
                existing->node = n;
                updateIds.push_back(existing->id);
                continue;
            }
            Entry e;
            e.id = n["id"];
            e.name = n["name"];
            e.projectId = p->id;
            e.parentId = parent;
            e.node = n;
            s.folders.push_back(std::move(e));
            createIds.push_back(n["id"]);
        }
        // Runs after all nodes are in place, since storePrototype looks each one up by id and
        // writes what it finds.
        if (s.storeWriter) {
            for (const auto& id : updateIds) storePrototype(id);
            for (const auto& id : createIds) storePrototype(id);
        }
        reply(res, 200, json{{"updateIds", updateIds}, {"createIds", createIds}});
    }

    // Has the saved prototype `id` written to the store folder, with the objects its files name.
    void storePrototype(const std::string& id) {
        for (const Entry& f : s.folders) {
            if (f.isDir || f.id != id) continue;
            std::map<std::string, std::shared_ptr<const StoredObject>> objects;
            for (const auto& [name, file] : f.node["files"].items()) {
                // The "__overwrite__" marker is not an object and gives null, as does a file for
                // which no object is found; both are left out. The map is keyed by url, so two
                // names with the same url share one entry, and the shared pointers keep the bytes
                // alive for the writer.
                if (auto object = file.is_object() ? s.objectOfFile(file) : nullptr) objects[text(file, "url")] = std::move(object);
            }
            s.storeWriter->writePrototype(f.node, std::move(objects));
        }
    }

    void remoteLogin(const json& body, HttpResponse& res) {
        if (auto p = keysProblem(body, {"key", "code"}); !p.empty()) return refuse(res, 400, p);
        const std::string key = text(body, "key"), code = text(body, "code");
        if (!isHex(key, 32) || !isHex(code, 128)) return refuse(res, 400, "key and code must be lowercase hexadecimal");
        auto it = s.approvals.find(key);
        // With automatic approval an unknown key is approved on the spot for the first user, under
        // the code just sent, so the comparison below succeeds.
        if (it == s.approvals.end() && s.autoApprove && !s.users.empty())
            it = s.approvals.emplace(key, Service::Impl::Approval{code, s.users.front().id, false}).first;
        // A key not yet approved and a wrong code get the same empty object with status 200, and
        // the approval stays in place for a later call with the right code.
        if (it == s.approvals.end() || !sameSecret(it->second.code, code)) return reply(res, 200, json::object());
        if (it->second.denied) {
            // Erased before answering, so a denial is reported once for each time it is recorded.
            s.approvals.erase(it);
            return refuse(res, 403, "denied");
        }
        // The user must be looked up before the erase, which ends the life of what the iterator
        // points to.
        const UserRec* u = s.user(it->second.userId);
        s.approvals.erase(it);  // a login is collected once
        if (!u) return reply(res, 200, json::object());
        std::string token = base::crypto::randomHex(32);
        // The route handler looks up this map to turn a Bearer token into the caller of later
        // calls.
        s.tokens[token] = u->id;
        reply(res, 200, json{{"token", token}, {"userInfo", s.userJSON(*u)}});
    }
};

// Returns true when the fault has decided the response, and the route handler then skips the call;
// false lets the call go on as usual.
bool Service::Impl::recordAndFault(const HttpRequest& req, const std::string& body, HttpResponse& res) {
    std::optional<Fault> fault;
    {
        // The lock covers the record and the choice of fault but not the pause below, so a delayed
        // request does not hold up the others.
        std::lock_guard lock(mu);
        Recorded r{req.method, req.path, req.header("Content-Type"), std::nullopt, body};
        // An absent header stays nullopt, which a test can tell from one sent empty.
        if (req.hasHeader("Authorization")) r.authorization = req.header("Authorization");
        recorded.push_back(std::move(r));
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->path != "*" && it->path != req.path) continue;
            // Copied, because the next line may erase the entry. The loop must also stop after
            // that, as the iterator is then invalid. The first fault that matches is the one used,
            // so their order counts.
            fault = *it;
            // A fault with times 2 serves two requests and is removed with the second. One that
            // starts at 0 is not counted down and stays.
            if (it->times > 0 && --it->times == 0) faults.erase(it);
            break;
        }
    }
    if (!fault) return false;
    pause(fault->delay);
    if (fault->closeConnection) {
        res.drop = true;
    } else if (fault->emptyOk) {
        res.status = 200;
    } else if (fault->status != 0) {
        res.set(fault->status, fault->body.empty() ? std::string(R"({"message":"injected fault"})") : fault->body, "application/json");
        // A redirect needs a target, so any 3xx status points to a route that exists here.
        if (fault->status >= 300 && fault->status < 400) res.setHeader("Location", "/auth/user-info");
    } else {
        // A fault that sets a delay and nothing else ends here: the request is slowed and then
        // answered normally.
        return false;
    }
    return true;
}

void Service::Impl::addApiRoutes(Router& routes) {
    using Call = void (ApiCalls::*)(const json&, const std::string&, HttpResponse&);
    // The handler keeps its own copy of path and call, since it runs long after this function has
    // returned. It also keeps this, so the Impl must outlive the routes.
    auto add = [this, &routes](const char* method, const std::string& path, Call call) {
        routes.add(method, path, [this, path, call](const HttpRequest& req, HttpBody& body, HttpResponse& res) {
            auto bytes = body.readAll(bodyLimit);
            if (!bytes) return refuse(res, 413, "body too large or incomplete");
            // Comes before parsing and the token check, so malformed and unauthorized requests are
            // recorded and can meet a fault too. It must also stay ahead of the lock below,
            // because it takes mu itself.
            if (recordAndFault(req, *bytes, res)) return;
            json parsed;
            try {
                // The parser throws on empty input, so an empty body is made null here; calls that
                // need an object then refuse it with a 400.
                parsed = bytes->empty() ? json(nullptr) : json::parse(*bytes);
            } catch (const json::exception&) {
                return refuse(res, 400, "body is not JSON");
            }
            // Taken after the body is read and parsed, so a slow upload does not block other
            // calls, and held until the call has written its reply.
            std::lock_guard lock(mu);
            ApiCalls calls{*this};
            // Has to precede the token check, because a client logging in has no token yet. It
            // must also return before the member call below, since this route is registered with a
            // null pointer.
            if (path == "/auth/remote-login") return calls.remoteLogin(parsed, res);
            std::string auth = req.header("Authorization");
            // "Bearer " is 7 characters, so substr(7) is the token itself. A header of another
            // form ends as an unknown token does, with 401.
            auto token = auth.starts_with("Bearer ") ? tokens.find(auth.substr(7)) : tokens.end();
            if (token == tokens.end()) return refuse(res, 401, "unauthorized");
            (calls.*call)(parsed, token->second, res);
        });
    };
    add("GET", "/auth/user-info", &ApiCalls::userInfo);
    add("POST", "/team/user-teams", &ApiCalls::userTeams);
    add("POST", "/project/team-projects", &ApiCalls::teamProjects);
    add("POST", "/anynode/get", &ApiCalls::nodeGet);
    add("POST", "/anynode/list", &ApiCalls::nodeList);
    add("POST", "/anynode/use-default-node", &ApiCalls::defaultNode);
    add("POST", "/auth/remote-login", nullptr);
    add("POST", "/user/project-access", &ApiCalls::projectAccess);
    add("POST", "/project/check-project-size", &ApiCalls::projectSize);
    add("POST", "/fs/token", &ApiCalls::fileTokens);
    add("POST", "/anynode/set", &ApiCalls::setNodes);
}

}  // namespace devservice
