/*
 * Serves a JSON API, a browser login page and a TLS object store on loopback, with faults and list
 * shapes a caller can inject. Uploads pass through three steps: fileTokens signs PUT URLs,
 * storagePut checks the signature and keeps the bytes, and setNodes saves the node whose file URLs
 * prototypePage later resolves to those objects. Login meets in `approvals`, filled by the page or
 * by approve() and collected by remoteLogin, which issues the token that caller() looks up.
 * Impl::mu guards this shared state, and recordAndFault runs before a handler takes it. start()
 * brings storage up first because tickets carry its port.
 */
#include "devservice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <zip.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "base/html.h"
#include "base/secret.h"
#include "base/url.h"

namespace devservice {
namespace {

using nlohmann::json;

// Two lower-case digits per random byte, so the result has 2 * n characters: randomHex(32) gives a
// token of 64. A failing random source aborts the process, since tokens and the signing secret
// must not become predictable.
std::string randomHex(std::size_t n) {
    std::vector<unsigned char> b(n);
    if (RAND_bytes(b.data(), static_cast<int>(n)) != 1) std::abort();
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        // High half first: 0xa7 gives digits[10], 'a', and then digits[7], '7'.
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

// Cuts 32 random hex digits into groups of 8, 4, 4, 4 and 12. Index 12 is the first digit of the
// third group, where a UUID carries its version, here 4 for a random one.
std::string uuid() {
    std::string h = randomHex(16);
    h[12] = '4';
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// Accepts lower-case digits only and an exact length. loginPage relies on this to put the checked
// values into HTML without escaping them.
bool isHex(const std::string& s, std::size_t len) {
    return s.size() == len && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Compares in a time that does not depend on where the first difference is. The sizes must be
// compared first, because CRYPTO_memcmp reads the same number of bytes from both sides.
bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}


// Copied from the seed and sent out by userJSON. The id is what tokens, approvals and Entry::roles
// refer to.
struct UserRec {
    std::string id, name, email, avatar;
};
struct Entry {  // a team, project or folder
    std::string id, name, icon, teamId, projectId, parentId;
    // Within `folders`, true marks a folder and false a saved prototype. Both kinds share that
    // list, so one pass over parentId finds the whole content of a folder.
    bool isDir = false;
    // False means open to everyone. True limits the entry to the users in `roles`, so a seed with
    // an empty "members" object makes an entry that nobody sees.
    bool hasMembers = false;
    std::map<std::string, int> roles;  // user id -> role
    // 10 GiB, 10737418240 bytes. The factor is written 10.0 so that the product is computed as a
    // double; it would not fit in an int.
    double sizeMax = 10.0 * (1 << 30);  // a team's storage, in bytes
    double sizeUse = 0;                 // a team's storage used outside this service's object storage
    json node;                          // a saved prototype: the node as last sent
};

// Folds a missing key, a value of another type and a `j` that is no object into the empty string,
// so callers test for empty() instead of catching exceptions.
std::string text(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Shuts down the connection a request arrived on. This httplib gives handlers no access to the socket,
// so it is found among the process's descriptors by its two addresses.
void dropConnection(const httplib::Request& req) {
    const int localPort = req.local_port;
    // Descriptors that are closed or are not sockets fail getsockname and are passed over. Only
    // IPv4 sockets are considered, and the search ends below descriptor 4096.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 || local.sin_family != AF_INET) continue;
        // A listening socket has no peer, so this skips the server's own listener, which shares
        // the local port with its connections.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        // The peer port tells apart connections that share the server's local port. The socket is
        // shut down rather than closed because httplib still owns the descriptor and will close
        // it; closing it here could later hit a reused number.
        if (ntohs(local.sin_port) == localPort && ntohs(peer.sin_port) == req.remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

// --- TLS material for object storage ---

struct keyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct certFree {
    void operator()(X509* c) const { X509_free(c); }
};
using keyPtr = std::unique_ptr<EVP_PKEY, keyFree>;
using certPtr = std::unique_ptr<X509, certFree>;

// Parses `value` in OpenSSL's configuration syntax and appends the extension to `cert`. The
// context names issuer and subject because the key identifier extensions are computed from those
// two certificates.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (!ext) return false;
    // X509_add_ext stores a copy, so `ext` is freed here whether or not adding it worked.
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as `issuer` (itself when null), valid
// from an hour ago for a week.
certPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    certPtr cert(X509_new());
    if (!cert) return nullptr;
    X509* x = cert.get();
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    // Clears the top bit so that the 16 random bytes read as a positive number; with it set, DER
    // would need an extra leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x)) != nullptr;
    BN_free(bn);
    // Version fields count from zero, so 2 means X.509 v3, the version that allows extensions. The
    // subject must be filled before the issuer name is set, because a self-signed certificate
    // copies its own subject as issuer.
    ok = ok && X509_set_version(x, 2) == 1 && X509_gmtime_adj(X509_getm_notBefore(x), -3600) &&
         X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600) && X509_set_pubkey(x, key) == 1 &&
         X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1 &&
         X509_set_issuer_name(x, X509_get_subject_name(issuer ? issuer : x)) == 1;
    X509* signer = issuer ? issuer : x;
    if (ca) {
        // The hash identifier is taken from the public key set above. The CA must carry it, since
        // the certificates it signs point to it with "keyid:always".
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             addExtension(x, signer, NID_subject_key_identifier, "hash");
    } else {
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(x, signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(x, signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(x, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
             addExtension(x, signer, NID_subject_key_identifier, "hash") &&
             addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all fields and extensions; a change after it
    // would invalidate the certificate. X509_sign returns the signature's size, hence the test for
    // a positive value.
    ok = ok && X509_sign(x, issuerKey, EVP_sha256()) > 0;
    if (!ok) return nullptr;
    return cert;
}

// Writes into a memory BIO and copies the text out. An empty result means that the BIO could not
// be made or nothing was written.
std::string certificatePEM(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the string must be built before BIO_free.
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(std::max(n, 0L)));
    BIO_free(bio);
    return pem;
}

// The 16 digest bytes become 24 Base64 characters, the length fileTokens demands of an "md5" and
// the form a Content-MD5 header carries.
std::string md5Base64(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) std::abort();
    return base::secret::base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// HMAC-SHA256 as 64 lower-case hex digits, which can stand in a URL query without escaping.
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

// What a presigned PUT signs: method, object key, expiry (Unix seconds) and the Base64 MD5 of the body.
std::string putSignature(const std::string& secret, const std::string& key, const std::string& expires, const std::string& md5) {
    // Signing and checking both go through here, so the two sides cannot disagree on the layout.
    // The expiry is signed as the text found in the URL, so changing it there breaks the
    // signature.
    return hmacHex(secret, "PUT\n" + key + "\n" + expires + "\n" + md5);
}

// Inserts both strings without XML escaping; the callers pass fixed texts that contain no markup.
std::string storageError(const std::string& code, const std::string& message) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>" + message + "</Message></Error>";
}

// The type a browser needs for the files of a prototype page.
std::string servedType(const std::string& path) {
    static const std::map<std::string, std::string> types = {
        {".css", "text/css; charset=utf-8"},    {".gif", "image/gif"},          {".htm", "text/html; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},  {".ico", "image/x-icon"},       {".jpeg", "image/jpeg"},
        {".jpg", "image/jpeg"},                 {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},          {".mp4", "video/mp4"},          {".png", "image/png"},
        {".svg", "image/svg+xml"},              {".ttf", "font/ttf"},           {".txt", "text/plain; charset=utf-8"},
        {".webp", "image/webp"},                {".woff", "font/woff"},         {".woff2", "font/woff2"},
        {".xml", "text/xml; charset=utf-8"},
    };
    auto dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a folder: in "v1.2/readme" the file
    // itself has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "application/octet-stream";
    std::string ext = path.substr(dot);
    // Lower-cases the extension, so "LOGO.PNG" is found under ".png". The cast to unsigned char in
    // the parameter keeps tolower defined for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

// The entry `name` of the ZIP archive `archive`, read in memory.
std::optional<std::string> zipEntry(const std::string& archive, const std::string& name) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to take ownership of the buffer. It reads straight from `archive`,
    // which must therefore stay alive and unchanged until zip_discard.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (!source) return std::nullopt;
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!za) {
        // Opening takes over the source only when it succeeds, so on failure it still has to be
        // freed here.
        zip_source_free(source);
        return std::nullopt;
    }
    std::optional<std::string> out;
    zip_int64_t index = zip_name_locate(za, name.c_str(), 0);
    zip_stat_t st;
    // Without a valid size the buffer could not be allocated, so such an entry counts as not
    // found, like a name that is missing.
    if (index >= 0 && zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0)) {
            std::string bytes(static_cast<std::size_t>(st.size), '\0');
            // Only a full read is returned; a short or failing one leaves `out` empty. A file of
            // zero bytes reads 0 of 0 and yields an empty string, which is distinct from nullopt.
            if (zip_fread(f, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size)) out = std::move(bytes);
            zip_fclose(f);
        }
    }
    // Closes the archive without writing anything back and releases the source with it.
    zip_discard(za);
    return out;
}

}  // namespace

// All state behind Service, shared by the handler threads of up to three servers and by the
// callers of Service. Methods that touch the data without locking expect the caller to hold `mu`;
// recordAndFault, storagePut and prototypePage lock it themselves and must be entered without it.
struct Service::Impl {
    // Not recursive: code running under it must not call a Service method that locks it again.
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
    // When set, remoteLogin approves an unknown login key as the first seeded user.
    bool autoApprove = false;
    // Searched from the front by recordAndFault, so the order in which faults are added decides
    // between two that match the same path.
    std::vector<Fault> faults;
    // Keyed by API path; page() looks here for how to distort its answer.
    std::map<std::string, ListShape> shapes;
    std::vector<Recorded> recorded;
    std::function<void(const std::string&)> log;

    // Object storage: HTTPS on 127.0.0.1 with this run's CA, presigned PUTs signed with `signingSecret`.
    std::unique_ptr<httplib::SSLServer> storage;
    std::thread storageThread;
    // Set when storage has bound its port and then written into the upload URLs by fileTokens.
    int storagePort = 0;
    // New for each Service, so an upload URL signed by one instance is refused by another.
    std::string signingSecret = randomHex(32);
    std::filesystem::path caDir;  // a private folder holding the CA file
    // Objects are immutable and shared: prototypePage can go on sending one after releasing the
    // lock, even if a PUT replaces the map entry meanwhile.
    std::map<std::string, std::shared_ptr<const StoredObject>> objects;
    // Unlike `faults`, this is a queue: only the front entry applies, whatever the key of the
    // upload.
    std::vector<StorageFault> storageFaults;
    std::vector<StorageRequest> storageRecorded;
    // Runs inside fileTokens with `mu` held, so it may edit the tickets but must not call back
    // into Service methods that lock.
    std::function<void(json&)> ticketHook;
    bool stopping = false;
    std::condition_variable stopped;  // wakes stalled and delayed storage requests at stop

    // --- data ---

    const UserRec* user(const std::string& id) const {
        for (const auto& u : users)
            if (u.id == id) return &u;
        return nullptr;
    }
    json userJSON(const UserRec& u) const {
        return json{{"avatar", u.avatar}, {"id", u.id}, {"name", u.name}, {"email", u.email}};
    }
    // "role" is the role of the asking user, or null when the entry lists none for them, which is
    // also the case for entries open to everyone.
    json itemJSON(const Entry& e, const std::string& uid) const {
        json role = nullptr;
        if (auto it = e.roles.find(uid); it != e.roles.end()) role = it->second;
        return json{{"icon", e.icon}, {"id", e.id}, {"name", e.name}, {"role", role}, {"isDir", e.isDir}, {"projectId", e.projectId}};
    }
    bool visible(const Entry& e, const std::string& uid) const { return !e.hasMembers || e.roles.count(uid) > 0; }

    // Builds an entry from seed JSON. A missing id is generated, as a UUID for folders and as 24
    // hex digits otherwise, and fields of the wrong type fall back to their defaults.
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
        if (auto v = j.find("sizeMax"); v != j.end() && v->is_number()) e.sizeMax = v->get<double>();
        if (auto v = j.find("sizeUse"); v != j.end() && v->is_number()) e.sizeUse = v->get<double>();
        if (auto m = j.find("members"); m != j.end() && m->is_object()) {
            e.hasMembers = true;
            // A role that is not an integer becomes 0: the user still counts as a member and sees
            // the entry, but mayEdit refuses them.
            for (auto& [uid, role] : m->items()) e.roles[uid] = role.is_number_integer() ? role.get<int>() : 0;
        }
        return e;
    }

    // Does nothing when the project already has such a folder at its top level, so it can be
    // called on each request. "/anynode/use-default-node" finds the folder again by this same
    // name.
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
        // By name, equal names keeping their order (std::sort with the position as the last key).
        std::vector<std::pair<std::string, std::size_t>> order;
        // Pairs compare by name first and by original position second. Names compare byte by byte,
        // not by language rules.
        for (std::size_t i = 0; i < entries.size(); ++i) order.emplace_back(entries[i]["name"].get<std::string>(), i);
        std::sort(order.begin(), order.end());
        std::vector<json> sorted;
        sorted.reserve(entries.size());
        for (const auto& [name, i] : order) sorted.push_back(std::move(entries[i]));
        entries = std::move(sorted);
        std::int64_t index = body.value("pageIndex", 0);
        std::int64_t limit = body.value("limit", 100);
        // Limits outside 1 to 1000 are moved to the nearer bound, so a page cannot be empty by
        // request and the products below work with a positive limit.
        limit = std::clamp<std::int64_t>(limit, 1, 1000);
        index = std::max<std::int64_t>(index, 0);
        ListShape shape;
        if (auto it = shapes.find(path); it != shapes.end()) shape = it->second;
        json list = json::array();
        // Invents a full page for whatever index is asked. Ids come from the overall position, so
        // pages do not overlap: index 3 with limit 100 gives gen-300 to gen-399.
        if (shape.endless) {
            for (std::int64_t i = 0; i < limit; ++i) {
                list.push_back(json{{"icon", ""}, {"id", "gen-" + std::to_string(index * limit + i)}, {"name", "条目"},
                                    {"role", nullptr}, {"isDir", false}, {"projectId", ""}});
            }
        } else {
            // With 5 entries and limit 2, index 1 copies positions 2 and 3, index 2 copies
            // position 4, and index 3 yields an empty list.
            for (std::int64_t i = index * limit; i < (index + 1) * limit && i < static_cast<std::int64_t>(entries.size()); ++i) {
                list.push_back(entries[static_cast<std::size_t>(i)]);
            }
        }
        json out = json::object();
        if (!shape.omitList) out["list"] = list;
        // An endless list claims one page beyond the next: index 3 with limit 100 gives a total of
        // 500, and since 400 < 500 hasMore stays true. For 5 real entries with limit 2, hasMore is
        // true at index 1 (4 < 5) and false at index 2 (6 < 5).
        std::int64_t total = shape.endless ? (index + 2) * limit : static_cast<std::int64_t>(entries.size());
        // An explicit value in the shape wins over the computed one, so hasMore and total can be
        // made to contradict each other or the list.
        if (!shape.omitHasMore) out["hasMore"] = shape.hasMore ? *shape.hasMore : (index + 1) * limit < total;
        if (!shape.omitTotal) out["total"] = shape.total ? *shape.total : total;
        return out;
    }

    // Answers one API call; `uid` is the caller.
    void api(const std::string& path, const json& body, const std::string& uid, httplib::Response& res) {
        // Bodies may be null, as for an empty request, so fields are read through this helper,
        // which gives an empty string for anything that is not an object.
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
            // A null or absent "id" leaves `parent` empty, which is the parentId of entries at the
            // top of a project.
            if (auto it = body.find("id"); it != body.end() && it->is_string()) parent = it->get<std::string>();
            bool dirsOnly = str("type") == "dir";
            std::vector<json> out;
            for (const auto& f : folders)
                if (f.projectId == str("projectId") && f.parentId == parent && (f.isDir || !dirsOnly)) out.push_back(itemJSON(f, uid));
            return reply(res, 200, page(path, out, body));
        }
        if (path == "/anynode/use-default-node") {
            // Creates the folder when it is missing, also for a project the seed does not know, so
            // the loop below finds one to answer with.
            addDefaultFolder(str("projectId"));
            for (const auto& f : folders)
                if (f.projectId == str("projectId") && f.parentId.empty() && f.name == "[default-unorganizedDir]")
                    return reply(res, 200, json{{"id", f.id}});
        }
        if (path == "/user/project-access") {
            json access = json::array();
            if (body.is_object() && body.contains("projectIds") && body["projectIds"].is_array()) {
                for (const auto& id : body["projectIds"]) {
                    const Entry* p = id.is_string() ? project(id.get<std::string>()) : nullptr;
                    // Unknown and hidden projects are left out rather than reported, so the answer
                    // can be shorter than "projectIds".
                    if (!p || !visible(*p, uid)) continue;
                    auto it = p->roles.find(uid);
                    access.push_back(json{{"role", it == p->roles.end() ? json(nullptr) : json(it->second)}});
                }
            }
            return reply(res, 200, json{{"access", access}});
        }
        if (path == "/project/check-project-size") {
            const Entry* p = project(str("projectId"));
            if (!p || !visible(*p, uid)) return reply(res, 404, json{{"message", "not found"}});
            const Entry* team = nullptr;
            for (const auto& t : teams)
                if (t.id == p->teamId) team = &t;
            // If the project's team was not seeded, a default entry stands in: the 10 GiB limit
            // and no outside use.
            Entry none;
            if (!team) team = &none;
            // Use is the seeded figure plus what this service's object storage now holds for the
            // team, so it grows as uploads arrive.
            return reply(res, 200, json{{"teamSizeMax", team->sizeMax}, {"teamSizeUse", team->sizeUse + teamStored(p->teamId)}});
        }
        if (path == "/fs/token") return fileTokens(body, uid, res);
        if (path == "/anynode/set") return setNodes(body, uid, res);
        reply(res, 404, json{{"message", "not found"}});
    }

    // Points into `projects`, so the result must not be kept past the lock. Null for an unknown
    // id.
    Entry* project(const std::string& id) {
        for (auto& p : projects)
            if (p.id == id) return &p;
        return nullptr;
    }
    // Whether `uid` may add content to the project: a role above 32, or a project open to everyone.
    bool mayEdit(const std::string& projectId, const std::string& uid) {
        const Entry* p = project(projectId);
        if (!p) return true;  // ids the seed does not know are open, as their folders are
        if (!p->hasMembers) return true;
        auto it = p->roles.find(uid);
        // Strictly above: role 32 is refused and 33 is accepted. A user without a role in a
        // project with members is refused too.
        return it != p->roles.end() && it->second > 32;
    }
    // Bytes stored for the projects of a team: object keys start with "projects/<project id>/".
    double teamStored(const std::string& teamId) const {
        double total = 0;
        for (const auto& [key, object] : objects) {
            for (const auto& p : projects) {
                // The slash after the id matters: without it, the objects of project "p10" would
                // also count for "p1".
                if (p.teamId == teamId && key.starts_with("projects/" + p.id + "/")) total += static_cast<double>(object->bytes.size());
            }
        }
        return total;
    }

    // "/fs/token": one ticket per file request, a presigned PUT on object storage valid for an hour.
    // Keys are content addresses ("projects/<project id>/<sha256>"), so the same bytes meet an existing
    // object.
    void fileTokens(const json& body, const std::string& uid, httplib::Response& res) {
        // The checks run in this order because a const json may only be indexed with a key that
        // exists.
        if (!body.is_object() || !body.contains("fileReqs") || !body["fileReqs"].is_array() || body["fileReqs"].empty())
            return reply(res, 400, json{{"message", "bad request"}});
        std::string projectId = text(body, "projectId");
        if (projectId.empty() || text(body, "storage") != "oss") return reply(res, 400, json{{"message", "bad request"}});
        if (!mayEdit(projectId, uid)) return reply(res, 403, json{{"message", "forbidden"}});
        json tickets = json::array();
        // Made once for the whole batch, so all tickets of one answer expire in the same second,
        // 3600 seconds from now.
        const auto expires = std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 3600);
        for (const auto& r : body["fileReqs"]) {
            std::string md5 = r.is_object() ? text(r, "md5") : "", sha = r.is_object() ? text(r, "sha256") : "";
            bool sized = r.is_object() && r.contains("size") && r["size"].is_number_unsigned();
            // 24 characters is the Base64 form of a 16-byte MD5. A slash in the hash would add a
            // level to the object key. One bad request refuses the whole batch, since tickets are
            // sent only after the loop.
            if (md5.size() != 24 || sha.empty() || sha.find('/') != std::string::npos || !sized)
                return reply(res, 400, json{{"message", "bad file request"}});
            std::string key = "projects/" + projectId + "/" + sha;
            // The path holds the escaped key while the signature covers the raw one, the form
            // storagePut checks against. The MD5 is signed but not put in the URL, so the client
            // has to repeat it as Content-MD5.
            std::string url = "https://127.0.0.1:" + std::to_string(storagePort) + "/" + base::pathEscape(key) +
                              "?expires=" + expires + "&signature=" + putSignature(signingSecret, key, expires, md5);
            tickets.push_back(json{{"putObejctUrl", url}, {"key", key}, {"md5", md5}, {"type", text(r, "type")}});
        }
        // Runs after signing, so a hook can alter the finished URLs or drop tickets and the client
        // receives exactly what it leaves.
        if (ticketHook) ticketHook(tickets);
        reply(res, 200, tickets);
    }

    // "/anynode/set": each node replaces the prototype of the same "key" (or "name", as "uniqueBy" says)
    // in its folder, or is created under its own "id".
    void setNodes(const json& body, const std::string& uid, httplib::Response& res) {
        if (!body.is_object() || !body.contains("nodes") || !body["nodes"].is_array()) return reply(res, 400, json{{"message", "bad request"}});
        std::string projectId = text(body, "projectId"), uniqueBy = text(body, "uniqueBy");
        if (projectId.empty() || (uniqueBy != "key" && uniqueBy != "name")) return reply(res, 400, json{{"message", "bad request"}});
        if (!mayEdit(projectId, uid)) return reply(res, 403, json{{"message", "forbidden"}});
        // The first pass only checks. Any bad node or missing folder refuses the request before
        // the second pass changes something, so a refused call leaves `folders` as it was.
        for (const auto& n : body["nodes"]) {
            if (!n.is_object() || text(n, "name").empty() || text(n, "projectId") != projectId) return reply(res, 400, json{{"message", "bad node"}});
            bool parentFound = false;
            for (const auto& f : folders) parentFound |= f.isDir && f.projectId == projectId && f.id == text(n, "parentId");
            if (!parentFound) return reply(res, 404, json{{"message", "folder not found"}});
        }
        json updateIds = json::array(), createIds = json::array();
        // Taken by value because the final id is written into the node before it is saved.
        for (json n : body["nodes"]) {
            std::string parent = text(n, "parentId"), match = text(n, uniqueBy.c_str());
            Entry* existing = nullptr;
            for (auto& f : folders) {
                // An empty `match` must not count: text() also gives an empty string for saved
                // nodes that lack the field, and they would all seem equal.
                if (!f.isDir && f.projectId == projectId && f.parentId == parent && !match.empty() && text(f.node, uniqueBy.c_str()) == match) existing = &f;
            }
            if (existing) {
                // The existing id wins over one sent by the client, so the prototype keeps its
                // page address when it is saved again.
                n["id"] = existing->id;
                existing->name = text(n, "name");
                existing->node = n;
                updateIds.push_back(existing->id);
                continue;
            }
            Entry e;
            e.id = text(n, "id").empty() ? uuid() : text(n, "id");
            n["id"] = e.id;
            e.name = text(n, "name");
            e.projectId = projectId;
            e.parentId = parent;
            e.node = n;
            // May move the elements of `folders`; `existing` is looked up anew for each node, so
            // no pointer survives this. Two nodes with the same key in one request therefore
            // create one entry and then update it, and its id appears in both lists.
            folders.push_back(std::move(e));
            createIds.push_back(folders.back().id);
        }
        reply(res, 200, json{{"updateIds", updateIds}, {"createIds", createIds}});
    }

    // --- object storage ---

    // A presigned PUT. The body is read completely before any check, so that a refusal always reaches
    // the client as an answer rather than as a connection reset in the middle of its upload.
    void storagePut(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        // The key is the path without its leading slash. httplib has decoded it, so it is again
        // the raw key that was signed.
        StorageRequest record{req.method, req.path.size() > 1 ? req.path.substr(1) : "", req.get_header_value("Content-MD5"),
                              req.get_header_value("Content-Type"), req.get_header_value("Cache-Control"),
                              req.get_header_value("x-oss-forbid-overwrite"), std::nullopt, 0, 0};
        if (req.has_header("Authorization")) record.authorization = req.get_header_value("Authorization");
        std::optional<StorageFault> fault;
        {
            std::lock_guard lock(mu);
            if (!storageFaults.empty()) {
                // Copied before it is counted down, since the entry may be erased here. A fault
                // with times 2 serves two uploads and is then removed; one with times 0 stays
                // until it is cleared.
                fault = storageFaults.front();
                if (storageFaults.front().times > 0 && --storageFaults.front().times == 0) storageFaults.erase(storageFaults.begin());
            }
        }
        // Sends the status and files the record in one step. It takes the lock itself, so it must
        // not be called while `mu` is held.
        auto finish = [&](int status, const std::string& body) {
            res.status = status;
            if (!body.empty()) res.set_content(body, "application/xml");
            record.status = status;
            std::lock_guard lock(mu);
            storageRecorded.push_back(record);
        };
        if (fault && fault->delay.count() > 0) {
            std::unique_lock lock(mu);
            // Waiting on the condition releases `mu` for other requests and lets stop() cut the
            // delay short; a plain sleep would hold up the shutdown.
            stopped.wait_for(lock, fault->delay, [&] { return stopping; });
        }
        std::string bytes;
        // Only reserves memory, and only for a claimed length below 4 GiB. The number of bytes
        // really received is what gets recorded.
        if (std::size_t length = req.get_header_value<std::uint64_t>("Content-Length"); length > 0 && length < (1ull << 32)) bytes.reserve(length);
        bool complete = reader([&](const char* data, std::size_t n) {
            bytes.append(data, n);
            // Stops reading once stallAfter bytes have arrived, so the client's upload hangs for
            // up to a minute or until stop(). Returning false then ends the read, and the upload
            // is answered as incomplete.
            if (fault && fault->stall && bytes.size() >= fault->stallAfter) {
                std::unique_lock lock(mu);
                stopped.wait_for(lock, std::chrono::minutes(1), [&] { return stopping; });
                return false;
            }
            return true;
        });
        record.contentLength = bytes.size();
        if (!complete) return finish(400, storageError("IncompleteBody", "The request body is incomplete."));
        // An injected status is answered only after the whole body has arrived, and nothing is
        // stored. A fault with just a delay has status 0 and goes on to the normal checks.
        if (fault && fault->status != 0) return finish(fault->status, fault->body);

        std::string expires = req.get_param_value("expires"), signature = req.get_param_value("signature");
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::int64_t expiry = 0;
        try {
            // A missing or unreadable expiry becomes 0, which lies in the past, so it is refused
            // together with expired ones.
            expiry = std::stoll(expires);
        } catch (const std::exception&) {
            expiry = 0;
        }
        // The signature is recomputed from the Content-MD5 header, so a header other than the one
        // in the ticket request fails here. The next check ties the body to that header, and
        // together they bind the body to the ticket.
        if (expiry < now || !sameSecret(signature, putSignature(signingSecret, record.key, expires, record.contentMD5))) {
            return finish(403, storageError("SignatureDoesNotMatch", "The request signature does not match or has expired."));
        }
        if (record.contentMD5 != md5Base64(bytes)) {
            return finish(400, storageError("InvalidDigest", "The Content-MD5 you specified is not valid."));
        }
        // One lock covers the existence test and the store, so of two simultaneous uploads that
        // forbid overwriting only one can succeed. Because it is held, the rest fills in the
        // record directly instead of calling finish.
        std::lock_guard lock(mu);
        if (record.forbidOverwrite == "true" && objects.count(record.key) > 0) {
            res.status = 409;
            res.set_content(storageError("FileAlreadyExists", "The object you specified already exists and can not be overwritten."),
                            "application/xml");
            record.status = 409;
            storageRecorded.push_back(record);
            return;
        }
        // Replaces the map entry and not the object itself; a page still sending the old one keeps
        // its own reference. The record's length was taken earlier, before `bytes` is moved away.
        objects[record.key] = std::make_shared<const StoredObject>(StoredObject{std::move(bytes), record.contentType, record.cacheControl});
        // res.status is left unset, which httplib answers as 200, so the record gets the number by
        // hand.
        record.status = 200;
        storageRecorded.push_back(record);
    }

    // --- prototype pages ---

    // "/project/<project>/<folder>/<node>" opens the saved prototype at its start page; the files below
    // it come from the stored archive "__dovo_html.zip" or, for large files, from their own objects.
    void prototypePage(const httplib::Request& req, httplib::Response& res) {
        const std::string projectId = req.matches[1], folderId = req.matches[2], nodeId = req.matches[3];
        const std::string rest = req.matches.size() > 4 ? std::string(req.matches[4]) : std::string();
        auto notFound = [&] {
            res.status = 404;
            res.set_content("<!doctype html><meta charset=utf-8><p>原型不存在</p>", "text/html; charset=utf-8");
        };
        json files;
        {
            std::lock_guard lock(mu);
            // The file list is copied under the lock and used after it. Project, folder and node
            // must all match, so a node is not reachable through another folder's address.
            for (const auto& f : folders)
                if (!f.isDir && f.id == nodeId && f.projectId == projectId && f.parentId == folderId && f.node.contains("files")) files = f.node["files"];
        }
        if (!files.is_object()) return notFound();
        if (rest.empty() || rest == "/") {
            // Redirects instead of serving the start page here, so that its relative links resolve
            // below the node's own path.
            res.status = 302;
            res.set_header("Location", "/project/" + base::pathEscape(projectId) + "/" + base::pathEscape(folderId) + "/" +
                                           base::pathEscape(nodeId) + "/start.html");
            return;
        }
        const std::string file = rest.substr(1);
        // Finds the object behind a file entry: the text after the last slash of its "url" is
        // unescaped to give the key, so "/projects%2Fp1%2Fab" leads to "projects/p1/ab". Slashes
        // inside the key must therefore be escaped. It locks `mu`, so call it without the lock.
        auto objectOf = [&](const json& entry) -> std::shared_ptr<const StoredObject> {
            if (!entry.is_object()) return nullptr;
            std::string url = text(entry, "url");
            auto slash = url.rfind('/');
            if (slash == std::string::npos) return nullptr;
            auto key = base::pathUnescape(url.substr(slash + 1));
            if (!key) return nullptr;
            std::lock_guard lock(mu);
            auto it = objects.find(*key);
            return it == objects.end() ? nullptr : it->second;
        };
        // These two names are not served from objects of their own; they go on to the archive
        // lookup. A file that is listed but whose object is absent gives 404 without trying the
        // archive.
        if (file != "__dovo_html.zip" && file != "__overwrite__" && files.contains(file)) {
            if (auto object = objectOf(files[file])) return res.set_content(object->bytes, servedType(file));
            return notFound();
        }
        if (files.contains("__dovo_html.zip")) {
            if (auto archive = objectOf(files["__dovo_html.zip"])) {
                // The archive is opened anew for each file. `archive` holds the object alive while
                // zipEntry reads from its bytes.
                if (auto bytes = zipEntry(archive->bytes, file)) return res.set_content(*bytes, servedType(file));
            }
        }
        notFound();
    }

    // Collects a login decision. Until there is one, and also when the code is wrong, the answer
    // is 200 with an empty object, so a client can keep asking. Expects the lock to be held.
    void remoteLogin(const json& body, httplib::Response& res) {
        std::string key = body.is_object() ? text(body, "key") : "";
        std::string code = body.is_object() ? text(body, "code") : "";
        if (!isHex(key, 32) || !isHex(code, 128)) return reply(res, 400, json{{"message", "bad request"}});
        auto it = approvals.find(key);
        // Applies only when no decision exists for the key, so an explicit denial still counts
        // with automatic approval on. The code just sent is stored, so the comparison below
        // succeeds.
        if (it == approvals.end() && autoApprove && !users.empty()) {
            it = approvals.emplace(key, Approval{code, users.front().id, false}).first;
        }
        if (it == approvals.end() || !sameSecret(it->second.code, code)) return reply(res, 200, json::object());
        if (it->second.denied) {
            // A denial is reported once; afterwards the key is unknown again.
            approvals.erase(it);
            return reply(res, 403, json{{"message", "denied"}});
        }
        // Looked up before the approval is erased, because erasing invalidates `it`.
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
            // Recorded before any fault acts, so requests() also shows requests whose connection
            // was dropped.
            recorded.push_back(std::move(r));
            for (auto it = faults.begin(); it != faults.end(); ++it) {
                if (it->path != "*" && it->path != req.path) continue;
                // Copied because the next line may erase the entry. `it` is invalid after that,
                // which is why the loop must break at once.
                fault = *it;
                if (it->times > 0 && --it->times == 0) faults.erase(it);
                break;
            }
        }
        if (!fault) return false;
        // The delay comes before the other effects. A fault with nothing but a delay falls through
        // to the last branch and lets the real handler answer late.
        if (fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
        if (fault->closeConnection) {
            dropConnection(req);
        } else if (fault->emptyOk) {
            res.status = 200;
        } else if (fault->status != 0) {
            res.status = fault->status;
            res.set_content(fault->body.empty() ? std::string(R"({"message":"injected fault"})") : fault->body, "application/json");
            // Gives an injected redirect a target that exists on this server, so a client that
            // follows it reaches a real route.
            if (fault->status >= 300 && fault->status < 400) res.set_header("Location", "/auth/user-info");
        } else {
            return false;
        }
        return true;
    }

    // Shows the form that decides a login. Key and code travel on as hidden fields and go in
    // unescaped, since isHex has admitted only digits and letters; user ids and names come from
    // the seed and are escaped.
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

    // Stores what the form sent, replacing an earlier decision for the same key; the waiting
    // client picks it up through remoteLogin.
    void loginDecision(const httplib::Request& req, httplib::Response& res) {
        std::string key = req.get_param_value("key"), code = req.get_param_value("code");
        std::string action = req.get_param_value("action"), uid = req.get_param_value("user");
        // Denying needs no valid user: remoteLogin answers a denied approval before it looks at
        // the user id.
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

// Registers the routes but opens no port. Handlers keep a reference to the Impl, which stays valid
// because the destructor joins the server threads before it is freed.
Service::Service() : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    // 16 MiB for an API request; file contents go to object storage, which has its own limit.
    s.server.set_payload_max_length(16 << 20);

    auto logger = [&s](const httplib::Request& req, const httplib::Response& res) {
        std::function<void(const std::string&)> log;
        {
            std::lock_guard lock(s.mu);
            // Copied under the lock and called outside it, so a log function may call Service
            // methods without blocking itself.
            log = s.log;
        }
        if (log) log(req.method + " " + req.path + " " + std::to_string(res.status));
    };
    s.server.set_logger(logger);
    s.web.set_logger(logger);

    auto apiHandler = [&s](const httplib::Request& req, httplib::Response& res) {
        // Comes before parsing and the token check, so a fault also hits unauthenticated and
        // malformed requests. It must run before the lock below, since it locks and may sleep.
        if (s.recordAndFault(req, res)) return;
        json body;
        try {
            // An empty body becomes null, the same value as a body of "null".
            body = req.body.empty() ? json(nullptr) : json::parse(req.body);
        } catch (const json::exception&) {
            return Impl::reply(res, 400, json{{"message", "bad json"}});
        }
        std::lock_guard lock(s.mu);
        // Handled before the token check, because a client that is logging in has no token yet.
        if (req.path == "/auth/remote-login") return s.remoteLogin(body, res);
        auto uid = s.caller(req);
        if (!uid) return Impl::reply(res, 401, json{{"message", "unauthorized"}});
        s.api(req.path, body, *uid, res);
    };
    for (const char* path : {"/auth/user-info", "/team/user-teams", "/project/team-projects", "/anynode/get", "/anynode/list",
                             "/anynode/use-default-node", "/auth/remote-login", "/user/project-access",
                             "/project/check-project-size", "/fs/token", "/anynode/set"}) {
        // Both methods share one handler, so a GET gets the same answer as a POST.
        s.server.Post(path, apiHandler);
        s.server.Get(path, apiHandler);
    }
    // Both servers get the login and prototype pages; the API routes exist only on the first one.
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
        srv->Get(R"(/project/([^/]+)/([^/]+)/([^/]+)(/.*)?)", [&s](const httplib::Request& req, httplib::Response& res) {
            if (s.recordAndFault(req, res)) return;
            s.prototypePage(req, res);
        });
    }
}

Service::~Service() {
    // The servers are stopped before the CA folder goes. Errors of the removal are dropped into
    // `ec`, because a destructor must not throw.
    stop();
    if (!impl_->caDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(impl_->caDir, ec);
    }
}

namespace {

// This run's CA and the storage certificate it signs; the CA is written to a private folder.
struct storageTLS {
    keyPtr key;
    certPtr cert;
    std::filesystem::path caDir;
};

// Makes fresh keys on each call. The CA's private key is never written out and is freed on return,
// so no further certificate can be signed by this CA.
base::Result<storageTLS> makeStorageTLS() {
    keyPtr caKey(EVP_EC_gen("P-256")), key(EVP_EC_gen("P-256"));
    if (!caKey || !key) return base::fail("cannot generate keys");
    certPtr ca = makeCertificate(caKey.get(), "TessraDrop devservice CA", nullptr, caKey.get(), true);
    if (!ca) return base::fail("cannot make the CA certificate");
    certPtr cert = makeCertificate(key.get(), "127.0.0.1", ca.get(), caKey.get(), false);
    if (!cert) return base::fail("cannot make the storage certificate");
    std::string pattern = (std::filesystem::temp_directory_path() / "devservice-ca-XXXXXX").string();
    // mkdtemp replaces the X's in `pattern` in place and creates the folder for this user only;
    // from here on `pattern` is the real path.
    if (::mkdtemp(pattern.data()) == nullptr) return base::fail("cannot create a folder for the CA file");
    std::ofstream out(std::filesystem::path(pattern) / "ca.pem", std::ios::binary);
    out << certificatePEM(ca.get());
    // Flushing forces buffered data out, so a full disk is noticed here rather than as an
    // unreadable CA file in the client.
    if (!out.flush()) return base::fail("cannot write the CA file");
    return storageTLS{std::move(key), std::move(cert), pattern};
}

}  // namespace

base::Result<int> Service::startStorage(int port) {
    Impl& s = *impl_;
    auto tls = makeStorageTLS();
    if (!tls) return base::fail(tls.error());
    // Stored before the steps that can still fail, so the destructor removes the folder in those
    // cases too.
    s.caDir = tls->caDir;
    // The TLS context takes its own references to certificate and key, so `tls` may be destroyed
    // when this method returns.
    s.storage = std::make_unique<httplib::SSLServer>(tls->cert.get(), tls->key.get());
    if (!s.storage->is_valid()) return base::fail("cannot set up TLS for object storage");
    httplib::SSLServer& st = *s.storage;
    // 2 GiB, far above the API's limit, since whole files arrive here.
    st.set_payload_max_length(std::size_t{1} << 31);
    st.set_keep_alive_timeout(1);
    st.set_keep_alive_max_count(1);
    st.set_tcp_nodelay(true);
    st.set_logger([&s](const httplib::Request& req, const httplib::Response& res) {
        std::function<void(const std::string&)> log;
        {
            std::lock_guard lock(s.mu);
            log = s.log;
        }
        if (log) log("storage " + req.method + " " + req.path + " " + std::to_string(res.status));
    });
    st.Put(R"(/(.+))", [&s](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        s.storagePut(req, res, reader);
    });
    const std::string host = "127.0.0.1";
    // Binding happens on the calling thread, so a port in use is reported as an error and port 0
    // is resolved to the real one before the listener thread starts.
    if (port == 0) s.storagePort = st.bind_to_any_port(host);
    else s.storagePort = st.bind_to_port(host, port) ? port : -1;
    if (s.storagePort <= 0) return base::fail("cannot listen on " + host + ":" + std::to_string(port));
    s.storageThread = std::thread([&st] { st.listen_after_bind(); });
    // Waits up to about two seconds for the listener, so that a caller can connect, or stop the
    // server, right after this returns.
    for (int i = 0; i < 2000 && !st.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return s.storagePort;
}

// Serves the login page on an address of its own, apart from the API. Anything but a loopback host
// is refused. Both servers share the Impl, so a decision made here reaches remoteLogin on the API
// port.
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

// Adds to what is already there instead of replacing it. Entries read before an error remain, so a
// failed seed can leave part of the data in place.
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
            // A project names itself as its projectId, so itemJSON sends the same field for
            // projects as for folders.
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
                // Zero padding makes the order by name agree with the numbers up to 999999:
                // without it, 10 would sort before 2. The 32 bytes suffice: 6 for the two
                // characters, at most 10 for the digits and one for the end.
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
    // Takes the lock itself, so the file is read and parsed without holding up requests.
    return seed(data);
}

base::Result<int> Service::start(const std::string& host, int port, int storagePort) {
    Impl& s = *impl_;
    if (host != "127.0.0.1" && host != "::1" && host != "localhost") return base::fail("devservice listens on loopback only");
    // Storage must be up first, because the upload URLs the API hands out contain its port. If the
    // API port then cannot be bound, storage keeps running until stop().
    if (auto r = startStorage(storagePort); !r) return base::fail(r.error());
    s.host = host;
    if (port == 0) s.port = s.server.bind_to_any_port(host);
    else s.port = s.server.bind_to_port(host, port) ? port : -1;
    if (s.port <= 0) return base::fail("cannot listen on " + host + ":" + std::to_string(port));
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    for (int i = 0; i < 2000 && !s.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return s.port;
}

// Can be called more than once, as the destructor does: a joined thread is no longer joinable and
// is skipped. Must not be called with `mu` held, since handlers need it to finish before their
// threads can be joined.
void Service::stop() {
    {
        std::lock_guard lock(impl_->mu);
        // Set under the lock so that a storage request cannot miss it between testing the flag and
        // going to sleep.
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    if (impl_->storageThread.joinable()) {
        impl_->storage->stop();
        impl_->storageThread.join();
    }
    if (impl_->thread.joinable()) {
        impl_->server.stop();
        impl_->thread.join();
    }
    if (impl_->webThread.joinable()) {
        impl_->web.stop();
        impl_->webThread.join();
    }
}

// Meaningful only after start(), which sets host and port; port 0 is replaced there by the one
// really bound.
std::string Service::url() const { return "http://" + impl_->host + ":" + std::to_string(impl_->port); }
std::string Service::storageUrl() const { return "https://127.0.0.1:" + std::to_string(impl_->storagePort); }
// Empty until storage has made its certificates. A client must trust this file to connect to
// storageUrl().
std::string Service::caFile() const { return impl_->caDir.empty() ? std::string() : (impl_->caDir / "ca.pem").string(); }

// Queued behind earlier ones; an entry with times 0 is not used up and so keeps later ones from
// applying until the queue is cleared.
void Service::addStorageFault(StorageFault fault) {
    std::lock_guard lock(impl_->mu);
    impl_->storageFaults.push_back(std::move(fault));
}
void Service::clearStorageFaults() {
    std::lock_guard lock(impl_->mu);
    impl_->storageFaults.clear();
}
std::vector<StorageRequest> Service::storageRequests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->storageRecorded;
}
std::optional<StoredObject> Service::object(const std::string& key) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->objects.find(key);
    if (it == impl_->objects.end()) return std::nullopt;
    // Returns a copy of the bytes, which a later upload under the same key does not change.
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
// The node as setNodes saved it, with its final id filled in. Folders are not found, even by their
// id.
std::optional<nlohmann::json> Service::node(const std::string& id) const {
    std::lock_guard lock(impl_->mu);
    for (const auto& f : impl_->folders)
        if (!f.isDir && f.id == id) return f.node;
    return std::nullopt;
}

// Gives a token without the login exchange. It works like one collected through remoteLogin, and
// earlier tokens of the user stay valid.
std::string Service::issueToken(const std::string& userId) {
    std::lock_guard lock(impl_->mu);
    std::string t = randomHex(32);
    impl_->tokens[t] = userId;
    return t;
}

// Does what the "approve" button does, without the page. The client still has to collect the login
// with the same key and code, and an earlier decision for the key is replaced.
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
// Appended last, so an earlier fault for the same path, or for "*", is used first.
void Service::addFault(Fault fault) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.push_back(std::move(fault));
}
void Service::clearFaults() {
    std::lock_guard lock(impl_->mu);
    impl_->faults.clear();
}
// Replaces the path's earlier shape as a whole; settings of the two are not merged.
void Service::setListShape(const std::string& path, ListShape shape) {
    std::lock_guard lock(impl_->mu);
    impl_->shapes[path] = shape;
}
void Service::clearListShapes() {
    std::lock_guard lock(impl_->mu);
    impl_->shapes.clear();
}
// A copy in the order of arrival, taken under the lock, so a test can inspect it while requests go
// on.
std::vector<Recorded> Service::requests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->recorded;
}
void Service::clearRequests() {
    std::lock_guard lock(impl_->mu);
    impl_->recorded.clear();
}
// An empty function turns logging off. A request already being logged may still use its copy of
// the old one.
void Service::setLogger(std::function<void(const std::string&)> log) {
    std::lock_guard lock(impl_->mu);
    impl_->log = std::move(log);
}

}  // namespace devservice
