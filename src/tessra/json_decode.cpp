/*
 * Moves data between parsed JSON and the records, in both directions. Each record overload of
 * decodeJSON hands one Decoder reader to decodeWith, which runs it on a fresh Decoder and returns
 * the first mismatch it kept. Readers of nested records, such as auth within state, run on the
 * same Decoder, so one error slot covers the whole tree. Fields are written as they are read, so
 * after an error the record may hold a mix of new and old values. The two writers build ordered
 * JSON objects from an item and a user.
 */
#include "tessra/json_decode.h"

#include <fmt/format.h>

#include <limits>

namespace tessra {
namespace {

using nlohmann::json;

// The three numeric kinds share one name, so an integer out of range is reported as a number where
// an integer was expected.
const char* typeName(const json& v) {
    switch (v.type()) {
        case json::value_t::object: return "object";
        case json::value_t::array: return "array";
        case json::value_t::string: return "string";
        case json::value_t::boolean: return "bool";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "number";
        default: return "null";
    }
}

// Collects the first error while decoding goes on.
class Decoder {
public:
    void mismatch(const char* key, const json& v, const char* want) {
        if (!err_) err_ = typeMismatch(key, v, want);
    }
    base::Result<void> result() const {
        if (err_) return base::fail(*err_);
        return {};
    }

    // The value under `key`, or nullptr when it is absent or null (the field then stays as it was).
    static const json* member(const json& obj, const char* key) {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return nullptr;
        // Points into obj, so it is valid only while obj lives unchanged.
        return &*it;
    }
    // Whether `j` is an object to decode into a record; null leaves the record as it was.
    bool object(const json& j, const char* key) {
        if (j.is_object()) return true;
        if (!j.is_null()) mismatch(key, j, "object");
        return false;
    }

    void field(const json& obj, const char* key, std::string& out) {
        const json* v = member(obj, key);
        if (!v) return;
        if (v->is_string()) out = v->get<std::string>();
        else mismatch(key, *v, "string");
    }
    void field(const json& obj, const char* key, bool& out) {
        const json* v = member(obj, key);
        if (!v) return;
        if (v->is_boolean()) out = v->get<bool>();
        else mismatch(key, *v, "bool");
    }
    // Stores a whole number only when it fits Int. With a 32-bit int, 3000000000 is above
    // 2147483647, so it falls through to the mismatch and out keeps its value; 5.0 is rejected as
    // well, because the parser holds it as a floating-point number. With nullClears a null empties
    // out, unlike the plain fields, where null changes nothing.
    template <class Int>
    void integer(const json& obj, const char* key, std::optional<Int>& out, bool nullClears) {
        auto it = obj.find(key);
        if (it == obj.end()) return;
        if (it->is_null()) {
            if (nullClears) out.reset();
            return;
        }
        // Must come first: is_number_integer is true for unsigned values too, and reading
        // 18446744073709551615 as int64_t would give -1, which passes the range check.
        if (it->is_number_unsigned()) {
            auto u = it->get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
                out = static_cast<Int>(u);
                return;
            }
        } else if (it->is_number_integer()) {
            auto i = it->get<std::int64_t>();
            if (i >= std::numeric_limits<Int>::min() && i <= std::numeric_limits<Int>::max()) {
                out = static_cast<Int>(i);
                return;
            }
        }
        mismatch(key, *it, "integer");
    }

    void user(const json& j, User& out) {
        if (!object(j, "userInfo")) return;
        field(j, "avatar", out.Avatar);
        field(j, "id", out.ID);
        field(j, "name", out.Name);
        field(j, "email", out.Email);
    }
    void auth(const json& j, Auth& out) {
        if (!object(j, "auth")) return;
        field(j, "token", out.Token);
        // Decoded into the User already in out, so a userInfo with only a name keeps the id,
        // avatar and email that were there.
        if (const json* u = member(j, "userInfo")) user(*u, out.User);
        field(j, "server", out.Server);
    }
    void item(const json& j, Item& out) {
        if (!object(j, "item")) return;
        field(j, "icon", out.Icon);
        field(j, "id", out.ID);
        field(j, "name", out.Name);
        integer(j, "role", out.Role, true);  // a pointer field: null means no role
        field(j, "isDir", out.IsDir);
        field(j, "projectId", out.ProjectID);
    }
    // A list replaces the field's value; each element is decoded into a fresh item.
    void items(const json& obj, const char* key, std::optional<std::vector<Item>>& out, bool nullClears) {
        auto it = obj.find(key);
        if (it == obj.end()) return;
        if (it->is_null()) {
            if (nullClears) out.reset();
            return;
        }
        if (!it->is_array()) return mismatch(key, *it, "array");
        // Built aside and moved in at the end, so out keeps its old list until the new one is
        // complete. Each element adds one item, even when it is null or of the wrong type:
        // [{"id":"a"}, null, 5] gives three items, the last two with default values, and an error
        // for the 5.
        std::vector<Item> list;
        list.reserve(it->size());
        for (const json& e : *it) {
            Item item;
            if (!e.is_null()) this->item(e, item);
            list.push_back(std::move(item));
        }
        out = std::move(list);
    }
    void page(const json& j, ListPage& out) {
        if (!object(j, "page")) return;
        items(j, "list", out.list, true);
        std::optional<bool> more = out.hasMore;
        if (auto it = j.find("hasMore"); it != j.end()) {
            if (it->is_boolean()) more = it->get<bool>();
            else if (it->is_null()) more.reset();
            else mismatch("hasMore", *it, "bool");
        }
        out.hasMore = more;
        integer(j, "total", out.total, true);
    }
    void state(const json& j, State& out) {
        if (!object(j, "state")) return;
        if (const json* s = member(j, "settings"); s && object(*s, "settings")) {
            field(*s, "developerMode", out.Settings.DeveloperMode);
            field(*s, "theme", out.Settings.Theme);
        }
        if (const json* a = member(j, "auth")) auth(*a, out.Auth);
        if (const json* s = member(j, "selection"); s && object(*s, "selection")) {
            field(*s, "teamId", out.Selection.TeamID);
            field(*s, "projectId", out.Selection.ProjectID);
            field(*s, "parentId", out.Selection.ParentID);
            // items works on an optional list, so the path is copied into one and moved back. The
            // copy starts out filled and null does not clear it here, so a missing, null or
            // mistyped folderPath puts the old path back unchanged.
            std::optional<std::vector<Item>> path = out.Selection.FolderPath;
            items(*s, "folderPath", path, false);
            if (path) out.Selection.FolderPath = std::move(*path);
        }
    }

    // Whole numbers are accepted too and converted to double. Null empties out; a mistyped value
    // leaves it alone.
    void number(const json& obj, const char* key, std::optional<double>& out) {
        auto it = obj.find(key);
        if (it == obj.end()) return;
        if (it->is_null()) out.reset();
        else if (it->is_number()) out = it->get<double>();
        else mismatch(key, *it, "number");
    }
    void strings(const json& obj, const char* key, std::vector<std::string>& out) {
        const json* v = member(obj, key);
        if (!v) return;
        if (!v->is_array()) return mismatch(key, *v, "array");
        // Cleared only once the value is known to be an array. A wrong element ends the reading:
        // ["a", null, 3, "b"] leaves "a" and an empty string, with an error for the 3.
        out.clear();
        for (const json& e : *v) {
            if (e.is_string()) out.push_back(e.get<std::string>());
            else if (e.is_null()) out.emplace_back();
            else return mismatch(key, e, "string");
        }
    }
    void access(const json& j, ProjectAccess& out) {
        if (!object(j, "access")) return;
        const json* list = member(j, "access");
        if (!list) return;
        if (!list->is_array()) return mismatch("access", *list, "array");
        out.access.clear();
        for (const json& e : *list) {
            // One entry per element, so positions match the JSON: [{"role":33}, null,
            // {"role":"x"}] gives 33, none, none, the last with an error.
            std::optional<int> role;
            if (!e.is_null() && object(e, "access")) integer(e, "role", role, true);
            out.access.push_back(role);
        }
    }
    void size(const json& j, ProjectSize& out) {
        if (!object(j, "size")) return;
        number(j, "teamSizeMax", out.teamSizeMax);
        number(j, "teamSizeUse", out.teamSizeUse);
    }
    void nodeId(const json& j, NodeID& out) {
        if (object(j, "node")) field(j, "id", out.id);
    }
    void saved(const json& j, SaveAnswer& out) {
        if (!object(j, "save")) return;
        strings(j, "updateIds", out.updateIds);
        strings(j, "createIds", out.createIds);
    }

private:
    std::optional<base::Error> err_;
};

// Decodes `j` into `out` with one of the decoder's readers.
template <class T>
base::Result<void> decodeWith(const json& j, T& out, void (Decoder::*read)(const json&, T&)) {
    Decoder d;
    (d.*read)(j, out);
    return d.result();
}

}  // namespace

base::Error typeMismatch(std::string_view key, const json& value, std::string_view want) {
    return base::Error(fmt::format("JSON 字段 \"{}\" 的类型不正确：应为 {}，实为 {}", key, want, typeName(value)));
}

base::Result<void> decodeJSON(const json& j, User& out) { return decodeWith(j, out, &Decoder::user); }
base::Result<void> decodeJSON(const json& j, Auth& out) { return decodeWith(j, out, &Decoder::auth); }
base::Result<void> decodeJSON(const json& j, Item& out) { return decodeWith(j, out, &Decoder::item); }
base::Result<void> decodeJSON(const json& j, ListPage& out) { return decodeWith(j, out, &Decoder::page); }
base::Result<void> decodeJSON(const json& j, State& out) { return decodeWith(j, out, &Decoder::state); }
base::Result<void> decodeJSON(const json& j, ProjectAccess& out) { return decodeWith(j, out, &Decoder::access); }
base::Result<void> decodeJSON(const json& j, ProjectSize& out) { return decodeWith(j, out, &Decoder::size); }
base::Result<void> decodeJSON(const json& j, NodeID& out) { return decodeWith(j, out, &Decoder::nodeId); }
base::Result<void> decodeJSON(const json& j, SaveAnswer& out) { return decodeWith(j, out, &Decoder::saved); }
// Copies the value whatever its type, null included, so this overload has no mismatch to report.
base::Result<void> decodeJSON(const json& j, json& out) {
    out = j;
    return {};
}

// ordered_json keeps keys in the order they are first assigned, so the order of these lines is the
// order in the text.
nlohmann::ordered_json itemJSON(const Item& item) {
    nlohmann::ordered_json j;
    j["icon"] = item.Icon;
    j["id"] = item.ID;
    j["name"] = item.Name;
    // Both branches are wrapped because int and nullptr have no common type. The null reads back
    // through Decoder::item as no role, so an absent role survives writing and reading.
    j["role"] = item.Role ? nlohmann::ordered_json(*item.Role) : nlohmann::ordered_json(nullptr);
    j["isDir"] = item.IsDir;
    j["projectId"] = item.ProjectID;
    return j;
}

nlohmann::ordered_json userJSON(const User& user) {
    nlohmann::ordered_json j;
    j["avatar"] = user.Avatar;
    j["id"] = user.ID;
    j["name"] = user.Name;
    j["email"] = user.Email;
    return j;
}

}  // namespace tessra
