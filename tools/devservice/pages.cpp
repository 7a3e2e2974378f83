// The web site's pages: the browser login (the request with the approve and deny buttons) and the
// saved prototypes, served from their stored archive or their own objects.
#include <algorithm>

#include "base/html.h"
#include "base/url.h"
#include "service_impl.h"
#include "zip_read.h"

namespace devservice {
namespace {

constexpr const char* htmlType = "text/html; charset=utf-8";

// The paragraph goes into the page as HTML without escaping, so callers should pass fixed text, as
// those here do, or escape it first.
void page(HttpResponse& res, int status, const std::string& paragraph) {
    res.set(status, "<!doctype html><html lang=zh-CN><meta charset=utf-8><title>Tessra</title><p>" + paragraph + "</p></html>", htmlType);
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
    // The last dot counts, and only within the file name: "a.min.js" gives ".js", while
    // "v1.2/readme" has a slash after its dot and gets the generic type.
    auto dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "application/octet-stream";
    std::string ext = path.substr(dot);
    // Makes "LOGO.PNG" match ".png". The unsigned char parameter matters because std::tolower is
    // undefined for negative values, which non-ASCII bytes can have as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace

// Wraps a handler that wants the whole body as a string into one that serveHttp can call. The
// returned function keeps `this`, so the Impl has to outlive the routes.
HttpHandler Service::Impl::withBody(BodyHandler handler, void (*tooLarge)(HttpResponse&)) {
    return [this, handler = std::move(handler), tooLarge](const HttpRequest& req, HttpBody& body, HttpResponse& res) {
        // A body of exactly 65536 bytes passes; one byte more is refused unread. A connection that
        // ends early also yields nothing and takes the same path.
        auto bytes = body.readAll(64 * 1024);
        if (!bytes) return tooLarge(res);
        // A true result ends the request with the response as it stands, and the handler does not
        // run.
        if (recordAndFault(req, *bytes, res)) return;
        handler(req, *bytes, res);
    };
}

void Service::Impl::addPageRoutes(Router& routes) {
    auto handled = [this](BodyHandler handler) {
        return withBody(std::move(handler), [](HttpResponse& res) { page(res, 413, "请求过大"); });
    };

    // The login request: which program asks (the first digits of its key), a user picker and the
    // 允许 / 拒绝 buttons, which post the decision back.
    routes.add("GET", "/remote-login-auth", handled([this](const HttpRequest& req, const std::string&, HttpResponse& res) {
        const std::string key = req.param("key"), code = req.param("code");
        // key and code are written into the form below without escaping, so this check has to stay
        // ahead of them. User ids and names are escaped instead.
        if (!isHex(key, 32) || !isHex(code, 128)) return page(res, 400, "登录链接无效");
        // Held while the user list is read; the values checked above belong to this request and
        // need no lock.
        std::lock_guard lock(mu);
        std::string options;
        for (const auto& u : users) options += "<option value=\"" + base::escapeHtml(u.id) + "\">" + base::escapeHtml(u.name) + "</option>";
        res.set(200,
                "<!doctype html><html lang=zh-CN><meta charset=utf-8><title>Tessra 登录授权</title>"
                "<h1>TessraDrop 请求登录</h1><p>请求编号：" + key.substr(0, 8) + "</p>"
                "<form method=post action=\"/remote-login-auth\">"
                "<input type=hidden name=key value=\"" + key + "\"><input type=hidden name=code value=\"" + code + "\">"
                "<label>账号 <select name=user>" + options + "</select></label> "
                "<button name=action value=approve>允许</button> <button name=action value=deny>拒绝</button></form></html>",
                htmlType);
    }));
    routes.add("POST", "/remote-login-auth", handled([this](const HttpRequest&, const std::string& form, HttpResponse& res) {
        std::string key, code, action, uid;
        // A field sent twice keeps its last value, unlike HttpRequest::param, which returns the
        // first.
        for (const auto& [k, v] : parseForm(form)) {
            if (k == "key") key = v;
            else if (k == "code") code = v;
            else if (k == "action") action = v;
            else if (k == "user") uid = v;
        }
        std::lock_guard lock(mu);
        // The form can be posted without the page above, so everything is checked again. A user
        // has to exist only for an approval; a denial may come without one.
        if (!isHex(key, 32) || !isHex(code, 128) || (action != "approve" && action != "deny") || (action == "approve" && !user(uid)))
            return page(res, 400, "请求无效");
        // Stored under the request's key, so a second decision for the same key replaces the
        // first.
        approvals[key] = Approval{code, uid, action == "deny"};
        page(res, 200, action == "deny" ? "已拒绝" : "已允许，请回到 TessraDrop");
    }));

    // "/project/<project>/<folder>/<node>" opens the saved prototype at its start page; the files below
    // it come from the stored archive "__dovo_html.zip" or, for large files, from their own objects.
    routes.addPrefix("GET", "/project/", handled([this](const HttpRequest& req, const std::string&, HttpResponse& res) {
        std::vector<std::string> parts;
        std::string_view rest = std::string_view(req.path).substr(std::string_view("/project/").size());
        // Takes three segments and leaves the file path. "/project/p1/f2/n3/css/a.css" gives p1,
        // f2 and n3 with "/css/a.css" in rest; the slash is dropped only after the first two. Each
        // segment is decoded after the split, so an encoded slash stays inside it.
        for (int i = 0; i < 3; ++i) {
            auto slash = rest.find('/');
            auto segment = base::pathUnescape(rest.substr(0, slash));
            if (!segment || segment->empty()) return page(res, 404, "原型不存在");
            parts.push_back(*segment);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
            if (i < 2 && rest.empty()) return page(res, 404, "原型不存在");
            if (i < 2) rest.remove_prefix(1);
        }
        json files;
        {
            std::lock_guard lock(mu);
            // All three ids have to match, so a node is not found under another project or folder.
            // The file table is copied, which lets the lock go before any archive is unpacked;
            // without a match it stays null and gives the 404 below.
            for (const auto& f : folders)
                if (!f.isDir && f.id == parts[2] && f.projectId == parts[0] && f.parentId == parts[1]) files = f.node["files"];
        }
        if (!files.is_object()) return page(res, 404, "原型不存在");
        // Relative links need the node as a directory: from ".../f2/n3" the link "css/a.css" would
        // resolve to ".../f2/css/a.css", but from ".../f2/n3/start.html" it stays below n3. The
        // parts were decoded above and are escaped again here.
        if (rest.empty() || rest == "/") {
            res.status = 302;
            res.setHeader("Location", "/project/" + base::pathEscape(parts[0]) + "/" + base::pathEscape(parts[1]) + "/" +
                                          base::pathEscape(parts[2]) + "/start.html");
            return;
        }
        auto file = base::pathUnescape(rest.substr(1));
        if (!file) return page(res, 404, "文件不存在");
        // Locks for each lookup only, so it must be called without holding mu.
        auto objectOf = [&](const json& entry) {
            std::lock_guard lock(mu);
            return objectOfFile(entry);
        };
        // A file listed under its own name is answered from its object alone; if that object is
        // gone the result is 404, without a look in the archive. The two names excluded here are
        // not served from the table and are only looked up as entries inside the archive.
        if (*file != "__dovo_html.zip" && *file != "__overwrite__" && files.contains(*file)) {
            if (auto object = objectOf(files[*file])) return res.set(200, object->bytes, servedType(*file));
        } else if (files.contains("__dovo_html.zip")) {
            if (auto archive = objectOf(files["__dovo_html.zip"])) {
                if (auto bytes = zipEntry(archive->bytes, *file)) return res.set(200, *bytes, servedType(*file));
            }
        }
        page(res, 404, "文件不存在");
    }));
}

}  // namespace devservice
