/*
 * Inspects one preview address in two stages. The first reduces the address to its root, reads the
 * document data, walks the sitemap into a flat page list and takes a file name from the
 * configuration if there is one. The second runs its searches only while the name is still empty:
 * first the start page, then the backups, matched by package identifiers read from a few pages.
 * Failures of the first stage are returned, while those of the name search are passed over unless
 * the context has ended.
 */
#include "axure/preview.h"

#include <re2/re2.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "axure/backup.h"
#include "axure/data_reader.h"
#include "axure/fetch.h"
#include "axure/patterns.h"
#include "base/html.h"
#include "base/strings.h"
#include "base/url.h"

namespace axure {
namespace {

// Deepest sitemap level whose list may be entered.
constexpr int maxSitemapLevel = 100;

const RE2& previewInfoPattern() {
    // An underscore is a word character, so `\b` keeps a longer name such as OLD_PREVIEW_INFO from
    // matching. The match ends with the opening brace, which previewName relies on to find where
    // the object starts.
    static const RE2 re(R"((?s)\bPREVIEW_INFO\s*=\s*\{)", latin1());
    return re;
}

const RE2& titlePattern() {
    static const RE2 re(R"((?is)<title\b[^>]*>(.*?)</title\s*>)", latin1());
    return re;
}

// The directory of a slash-separated path, cleaned of "." and ".." segments and repeated slashes: "."
// when nothing is left of a relative path.
std::string directoryOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? "" : path.substr(0, slash + 1);
    bool rooted = dir.starts_with('/');
    std::vector<std::string_view> kept;
    for (std::size_t start = 0; start < dir.size();) {
        std::size_t end = dir.find('/', start);
        if (end == std::string_view::npos) end = dir.size();
        std::string_view segment = dir.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // ".." removes the segment before it. With nothing to remove it is dropped under a
            // rooted path, as "/../a/" is "/a", but kept in a relative one, where it still means
            // something.
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!rooted) {
                kept.push_back(segment);
            }
            continue;
        }
        kept.push_back(segment);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    return out.empty() ? "." : out;
}

// A dictionary entry may be used many times, so one list can stand at many places of the sitemap (two
// references on each of 40 levels make 2^40 places). Each distinct list is walked once: walking it again
// finds only paths already seen, and whether it fits below the deepest level depends only on how deep
// its own lists go, which is remembered.
struct sitemapWalk {
    const base::Context& ctx;
    const std::string& root;
    std::vector<Page> pages;
    std::unordered_set<std::string> seen;
    std::unordered_map<const void*, int> heights;  // list -> levels of lists entered below it

    // The levels of lists entered below `list`.
    base::Result<int> walk(const Value& list, int level) {
        if (level > maxSitemapLevel) return base::fail("原型目录层级过深");
        if (auto known = heights.find(list.identity()); known != heights.end()) {
            // The limit is tested again because the same list may now stand deeper: with height 3
            // it fits at level 97 but not at level 98, where its lowest list would be at level
            // 101.
            if (level + known->second > maxSitemapLevel) return base::fail("原型目录层级过深");
            return known->second;
        }
        int height = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            TRY(ctx.check());
            Value node = list[i];
            std::string path = resourceURL(node.get("url").text(), root, root);
            // The insertion comes last, so only page paths enter `seen`. The first node naming a
            // path supplies the page's name and its place in the order; later ones add nothing. A
            // node without a page still has its children walked.
            if (!path.empty() && base::endsWithFold(path, ".html") && seen.insert(path).second) {
                pages.push_back(Page{std::string(node.get("pageName").text()), path});
            }
            if (Value children = node.get("children"); children.isList()) {
                TRY_ASSIGN(const int below, walk(children, level + 1));
                // A list without child lists has height 0, its parent 1, and so on; the deepest
                // child decides.
                height = std::max(height, below + 1);
            }
        }
        heights.emplace(list.identity(), height);
        return height;
    }
};

// Pages whose package identifiers are looked for in the backups.
constexpr std::size_t backupSamplePages = 3;

// "files/<page path without its extension>/data.js": the data file of a page.
std::string pageDataPath(std::string_view page) { return "files/" + std::string(base::splitExtension(page).stem) + "/data.js"; }

}  // namespace

// Any port is accepted. The last path segment counts as a file name unless a slash follows it:
// "/proj/start.html?x#y" gives "/proj/", while "/proj" gives "/".
base::Result<std::string> LocalRoot(std::string_view address) {
    auto u = base::parseUrl(address);
    if (!u || u->scheme != "http" || (u->hostname() != "127.0.0.1" && u->hostname() != "localhost") || u->hasUser) {
        return base::fail("请填写本机 Axure Preview 地址");
    }
    u->rawQuery.clear();
    u->forceQuery = false;
    u->fragment.clear();
    u->rawFragment.clear();
    std::string dir = directoryOf(u->path);
    // directoryOf returns "/" for the top directory but no trailing slash otherwise; removing and
    // adding it leaves exactly one in both cases. An empty path comes back as "." and becomes "/"
    // below.
    if (dir.ends_with('/')) dir.pop_back();
    dir += '/';
    u->path = dir == "./" ? "/" : dir;
    // The encoded form belongs to the old path and must not outlive it, or the text could still
    // show that path.
    u->rawPath.clear();
    return u->text();
}

base::Result<std::vector<Page>> documentPages(const base::Context& ctx, const Value& document, const std::string& root) {
    Value rootNodes = document.get("sitemap").get("rootNodes");
    if (!rootNodes.isList()) return base::fail("缺少 Axure 站点地图");
    sitemapWalk walk{ctx, root, {}, {}, {}};
    TRY(walk.walk(rootNodes, 0));
    if (walk.pages.empty()) return base::fail("Axure 站点地图为空");
    return std::move(walk.pages);
}

base::Result<Preview> Collector::inspectDocument(const base::Context& ctx, std::string_view address) const {
    TRY_ASSIGN(std::string root, LocalRoot(address));
    TRY_ASSIGN(const fetched document, fetchRedirect(ctx, absolute(root, "data/document.js"), documentLimit, 0));
    TRY_ASSIGN(const Value data, ParseData(document.body, "loadDocument", ctx));
    TRY_ASSIGN(std::vector<Page> pages, documentPages(ctx, data, root));

    Preview preview{std::move(root), "", std::move(pages), "", ""};
    Value configuration = data.get("configuration");
    // The first key whose value survives cleaning wins: a blank fileName is passed over, and a
    // prototypeName of "Shop" then gives "Shop.rp".
    for (const char* key : {"fileName", "prototypeName", "documentName"}) {
        std::string name = cleanName(configuration.get(key).text());
        if (!name.empty()) {
            preview.FileName = std::move(name);
            preview.NameSource = "metadata";
            break;
        }
    }
    return preview;
}

// A preview that already has a name causes no requests here. Otherwise each source is tried only
// if the one before it gave nothing, and a preview that stays unnamed is still a success.
base::Result<Preview> Collector::resolveName(const base::Context& ctx, Preview preview) const {
    if (preview.FileName.empty()) {
        if (auto start = fetchRedirect(ctx, absolute(preview.Root, "start.html"), startPageLimit, 0)) {
            if (std::string name = previewName(start->body); !name.empty()) {
                preview.FileName = std::move(name);
                preview.NameSource = "preview";
            }
        }
    }
    if (preview.FileName.empty() && !BackupRoots.empty()) {
        std::vector<std::string> ids;
        std::size_t sampled = std::min(preview.Pages.size(), backupSamplePages);
        for (std::size_t i = 0; i < sampled; ++i) {
            TRY(ctx.check());
            const std::string& page = preview.Pages[i].Path;
            // The page is requested before its data file, as a browser showing it would; the answer
            // itself is not used.
            (void)fetchRedirect(ctx, absolute(preview.Root, page), startPageLimit, 0);
            auto data = fetchRedirect(ctx, absolute(preview.Root, pageDataPath(page)), documentLimit, 0);
            if (!data) continue;
            if (auto parsed = ParseData(data->body, "loadCurrentPage", ctx)) {
                std::string_view id = parsed->get("page").get("packageId").text();
                // The identifier is copied, since the data it was read from ends with this round
                // of the loop.
                if (!id.empty()) ids.emplace_back(id);
            }
        }
        backupMatch match = MatchBackup(ctx, BackupRoots, ids);
        // The warning is taken over whether or not a name was found.
        preview.NameWarning = std::move(match.warning);
        if (!match.name.empty()) {
            preview.FileName = std::move(match.name);
            preview.NameSource = "backup";
        }
    }
    // The requests above swallow their errors, so a context that ended meanwhile would look like a
    // preview without a name; this check turns it into a failure.
    TRY(ctx.check());
    return preview;
}

// Both stages share the one context, whereas `discover` gives each its own deadline.
base::Result<Preview> Collector::Inspect(const base::Context& ctx, std::string_view address) const {
    auto preview = inspectDocument(ctx, address);
    if (!preview) return preview;
    return resolveName(ctx, std::move(*preview));
}

std::string previewName(std::string_view startPage) {
    re2::StringPiece text(startPage.data(), startPage.size());
    re2::StringPiece match;
    if (previewInfoPattern().Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1)) {
        // The brace is the last character of the match: "PREVIEW_INFO = {" has 16 characters, so a
        // match at 100 puts the brace at 115.
        std::size_t brace = static_cast<std::size_t>(match.data() - startPage.data()) + match.size() - 1;
        if (auto info = readPreviewInfo(startPage, brace)) {
            if (std::string name = cleanName(info->get("fileName").text()); !name.empty()) return name;
        }
    }
    re2::StringPiece title;
    if (RE2::PartialMatch(text, titlePattern(), &title)) {
        std::string_view inner(title.data(), title.size());
        // A title counts only if it ends in ".rp", in either case; other titles are not taken for
        // a file name. The ending is tested before HTML entities are decoded.
        if (base::asciiLower(base::trimSpace(inner)).ends_with(".rp")) return cleanName(base::decodeHtmlEntities(inner));
    }
    return "";
}

// Reads a single value starting at `pos`, so the script after the object does not matter.
// Malformed text, which makes the reader throw, and a value that is no object both give nullopt.
std::optional<Value> readPreviewInfo(std::string_view text, std::size_t pos) {
    try {
        reader r(text, pos);
        Value v = r.value(0);
        if (v.isObject()) return v;
    } catch (const readAbort&) {
    }
    return std::nullopt;
}

// Reduces a name or a whole path to a file name ending in ".rp", or "" if nothing is left.
// "C%3A%5CDocs%5CShop" decodes to "C:\Docs\Shop", and its last segment gives "Shop.rp".
std::string cleanName(std::string_view text) {
    std::string name(base::trimSpace(text));
    // Decoding has to precede the split, so that encoded separators count too. Text that does not
    // decode, such as "100%", is kept as it stands.
    if (auto decoded = base::pathUnescape(name)) name = std::string(base::trimSpace(*decoded));
    std::replace(name.begin(), name.end(), '\\', '/');
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "/") return "";
    if (!base::endsWithFold(name, ".rp")) name += ".rp";
    return name;
}

}  // namespace axure
