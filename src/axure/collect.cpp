/*
 * Gathers a prototype's files by following references from a few fixed paths and the preview's
 * pages until no new path turns up. Collect takes paths from a workList; a fetched body with a
 * readable extension goes to references, which runs a referenceScan over it, and the paths found
 * go back into the same list. Whether a path is optional depends on the file naming it, so a 404
 * for an optional path is held back and judged once the list is exhausted. Exceeding a limit, or
 * failing to fetch a required path, ends the collection with an error, not a partial result.
 */
#include "axure/collect.h"

#include <fmt/format.h>
#include <gumbo.h>
#include <re2/re2.h>

#include <set>
#include <unordered_map>

#include "axure/fetch.h"
#include "axure/patterns.h"
#include "axure/preview.h"
#include "base/strings.h"

namespace axure {
namespace {

// The first group holds the address of url(...), the second that of an @import with a bare quoted
// string. An @import url(...) is found through the first alternative.
const RE2& stylePattern() {
    static const RE2 re(R"re((?i)url\(\s*['"]?([^)'"\s]+)['"]?\s*\)|@import\s+['"]([^'"]+)['"])re", latin1());
    return re;
}

// A backslash takes the next character with it, so an escaped quote does not end the string. Line
// breaks are excluded, which keeps a stray quote from pairing with one on a later line.
const RE2& doubleQuoted() {
    static const RE2 re(R"re("((?:\\[^\r\n]|[^"\\\r\n])*)")re", latin1());
    return re;
}

const RE2& singleQuoted() {
    static const RE2 re(R"re('((?:\\[^\r\n]|[^'\\\r\n])*)')re", latin1());
    return re;
}

// The shortest match is taken, so text between two comments survives; (?s) lets a comment span
// lines.
const RE2& htmlComment() {
    static const RE2 re(R"((?s)<!--.*?-->)", latin1());
    return re;
}

std::string extensionOf(std::string_view path) { return base::asciiLower(base::splitExtension(path).extension); }

bool isScriptExtension(std::string_view ext) { return ext == ".js" || ext == ".htm" || ext == ".html" || ext == ".json"; }
bool isReadExtension(std::string_view ext) { return ext == ".css" || isScriptExtension(ext); }

// Collects the references of one file.
struct referenceScan {
    // Markup and style addresses resolve against `base`, the address of the scanned file, but
    // script strings against `root`. `found` is a set, so a path named repeatedly is reported
    // once.
    std::string_view root;
    std::string base;
    std::set<std::string> found;

    void add(std::string_view reference, std::string_view against) {
        // An empty result means the reference yields no path to collect, and it is dropped.
        std::string path = resourceURL(reference, against, root);
        if (!path.empty()) found.insert(std::move(path));
    }

    void style(std::string_view text) {
        re2::StringPiece input(text.data(), text.size());
        re2::StringPiece url, import;
        while (RE2::FindAndConsume(&input, stylePattern(), &url, &import)) {
            // Only one alternative takes part in a match and the other group is left empty:
            // `@import "a.css"` sets `import` alone.
            re2::StringPiece ref = url.empty() ? import : url;
            add(std::string_view(ref.data(), ref.size()), base);
        }
    }

    // Keeps only strings that look like resource paths, since most script strings are not
    // addresses. With `pageNames`, strings ending in .html count as well, whatever their folder.
    void scriptStrings(std::string_view text, const RE2& pattern, bool pageNames) {
        static constexpr std::string_view prefixes[] = {"resources/", "plugins/", "images/", "files/", "data/"};
        re2::StringPiece input(text.data(), text.size());
        re2::StringPiece content;
        while (RE2::FindAndConsume(&input, pattern, &content)) {
            // Scripts may escape slashes: `images\/a.png` has to become `images/a.png` before the
            // prefixes can match.
            std::string s = base::replaceAll(std::string_view(content.data(), content.size()), "\\/", "/");
            bool listed = std::any_of(std::begin(prefixes), std::end(prefixes), [&](std::string_view p) { return s.starts_with(p); });
            if (listed || (pageNames && base::endsWithFold(s, ".html"))) add(s, root);
        }
    }

    void html(std::string_view text) {
        // Parse errors are never looked at, and Gumbo keeps a copy of the open elements with each one:
        // a page of unclosed elements would cost memory in the square of its length.
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
        if (output == nullptr) return;
        // Depth first in document order, with an explicit stack: markup can nest deeper than a thread's stack.
        std::vector<const GumboNode*> stack{output->root};
        while (!stack.empty()) {
            const GumboNode* node = stack.back();
            stack.pop_back();
            // Other node types carry no element in the union `v`, so reading `v.element` from them
            // would be invalid.
            if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
            const GumboElement& element = node->v.element;
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                std::string_view name = attribute->name;
                std::string_view value = attribute->value;
                if (name == "src" || name == "data" || name == "href" || name == "poster" || name == "data-src") {
                    add(value, base);
                } else if (name == "srcset") {
                    srcset(value);
                } else if (name == "style") {
                    style(value);
                }
            }
            if (element.tag == GUMBO_TAG_STYLE) {
                for (unsigned i = 0; i < element.children.length; ++i) {
                    const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
                    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
                        style(child->v.text.text);
                    }
                }
            }
            // Pushed last to first, so that the first child is popped next.
            for (unsigned i = element.children.length; i > 0; --i) {
                stack.push_back(static_cast<const GumboNode*>(element.children.data[i - 1]));
            }
        }
        // The tree owns the attribute and text strings; nothing may refer to them after this,
        // which holds because `found` keeps its own strings.
        gumbo_destroy_output(&options, output);
    }

    // Each comma-separated candidate's first field is an address.
    void srcset(std::string_view value) {
        // "a.png 1x, b.png 2x" yields a.png and b.png. An empty candidate, as after a trailing
        // comma, leaves `end` at 0 and adds nothing.
        for (std::size_t start = 0; start <= value.size();) {
            std::size_t comma = value.find(',', start);
            std::string_view part = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            part = base::trimSpace(part);
            std::size_t end = 0;
            while (end < part.size() && part[end] != ' ' && (part[end] < '\t' || part[end] > '\r')) ++end;
            if (end > 0) add(part.substr(0, end), base);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
};

// The two preview fonts that Axure's previewfonts.css names; a prototype may have them as .woff2 only.
bool previewFont(std::string_view from, std::string_view path) {
    return from == "resources/css/previewfonts.css" && (path == "resources/css/previewfonts/SourceSansPro-Regular.woff" ||
                                                         path == "resources/css/previewfonts/SourceSansPro-Semibold.woff");
}

// Both ends matter: apart from Google font fallbacks, a path is optional only when named by the
// particular file listed here.
bool isOptionalReference(std::string_view from, std::string_view path) {
    if (googleFontFallback(path) || previewFont(from, path)) return true;
    if (from == "resources/Other.html") return path == "resources/axurerp_pagescript.js";
    if (from == "plugins/sitemap/styles/sitemap.css") {
        return path == "plugins/sitemap/styles/images/folder_open.png" || path == "plugins/sitemap/styles/images/folder_open.svg";
    }
    return false;
}

// An empty `from` marks a path that Collect put in itself rather than one found in a file.
struct item {
    std::string p;
    std::string from;
    bool optional;
};

// The paths still to fetch, in the order they were found, each once.
class workList {
public:
    // Adds `p`, or makes the existing entry required when the new one is: an entry never turns
    // optional again.
    void add(std::string p, std::string from, bool optional) {
        // The key is a copy of `p`, which leaves `p` intact for the move below; the stored index
        // is the position the new item is about to take.
        auto [it, inserted] = index_.try_emplace(p, items_.size());
        if (!inserted) {
            if (!optional) items_[it->second].optional = false;
            return;
        }
        items_.push_back(item{std::move(p), std::move(from), optional});
    }
    std::size_t size() const { return items_.size(); }
    const item& operator[](std::size_t i) const { return items_[i]; }
    // Only for paths already added; `at` throws for an unknown one.
    bool optional(const std::string& p) const { return items_[index_.at(p)].optional; }

private:
    std::vector<item> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

bool googleFontFallback(std::string_view path) {
    // 12 is the length of "googlefonts/"; the size check comes first so that the comparison covers
    // a full prefix.
    return path.size() >= 12 && base::equalFold(path.substr(0, 12), "googlefonts/");
}

// HTML is read twice, as markup and then for quoted strings in its scripts. Comments are removed
// only for the second reading, on a copy of the text.
std::vector<std::string> references(std::string_view text, std::string_view path, std::string_view root) {
    referenceScan scan{root, absolute(root, path), {}};
    std::string ext = extensionOf(path);
    if (ext == ".css") scan.style(text);
    if (ext == ".htm" || ext == ".html") scan.html(text);
    if (isScriptExtension(ext)) {
        std::string script(text);
        if (ext == ".htm" || ext == ".html") RE2::GlobalReplace(&script, htmlComment(), "");
        // The strings in data/document.js may name pages directly, so there .html names are
        // accepted too.
        bool pageNames = path == "data/document.js";
        scan.scriptStrings(script, doubleQuoted(), pageNames);
        scan.scriptStrings(script, singleQuoted(), pageNames);
    }
    return {std::make_move_iterator(scan.found.begin()), std::make_move_iterator(scan.found.end())};
}

base::Result<collection> Collector::Collect(const base::Context& ctx, const collectProgress& progress,
                                            const Preview& preview) const {
    TRY_ASSIGN(const Preview fresh, Inspect(ctx, preview.Root));
    // The check needs both names; when either is empty, the collection goes on with the freshly
    // inspected preview.
    if (!preview.FileName.empty() && !fresh.FileName.empty() && preview.FileName != fresh.FileName) {
        return base::fail("预览文档已切换，请重新检测后上传");
    }

    workList work;
    work.add("data/document.js", "", false);
    work.add("start.html", "", false);
    // May be missing, because a stub takes its place at the end.
    work.add("index.html", "", true);
    work.add("resources/chrome/axure_logo.png", "", true);
    for (const Page& page : fresh.Pages) work.add(page.Path, "", false);

    collection result;
    result.pages = static_cast<int>(fresh.Pages.size());
    std::unordered_map<std::string, base::Error> tolerated;
    // The size is read anew each turn, since the body appends to the list; paths are thus fetched
    // in the order found.
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (work.size() > maxPaths) return base::fail(fmt::format("原型资源超过 {} 个", maxPaths));
        // A copy, because adding references below can reallocate the list and leave a reference to
        // the entry dangling.
        const item entry = work[i];
        auto got = fetchRedirect(ctx, absolute(fresh.Root, entry.p), fileLimit, 0);
        if (!got) {
            const auto* refused = as<resourceError>(got.error());
            // Only a 404 is forgiven; a timeout or another status fails the collection even for an
            // optional path.
            if (entry.optional && refused != nullptr && refused->Status == 404) {
                tolerated.emplace(entry.p, got.error());
                // Axure's preview fonts come as .woff2 when the .woff is missing.
                if (previewFont(entry.from, entry.p)) {
                    // Adds "2" to the name, .woff becoming .woff2, and requires it: one of the two
                    // formats must exist.
                    work.add(entry.p + "2", entry.from, false);
                }
                continue;
            }
            if (entry.from.empty()) return base::fail(got.error());
            return base::fail(base::Error::withCause(fmt::format("{}，引用来源：{}", got.error().text(), entry.from), got.error()));
        }

        result.bytes += got->body.size();
        if (result.bytes > totalLimit) return base::fail("原型超过 350 MB");
        std::string ext = extensionOf(entry.p);
        if (isReadExtension(ext)) {
            std::string_view exact = std::string_view(entry.p).substr(entry.p.size() - ext.size());
            // An HTML answer to a request for a script or style sheet is refused here, before it
            // is scanned for references or stored.
            if (exact != ".html" && got->contentType.find("text/html") != std::string::npos) {
                return base::fail(fmt::format("原型服务器返回了错误的资源类型：{}", entry.p));
            }
            for (std::string& ref : references(got->body, entry.p, fresh.Root)) {
                // Has to be worked out before `ref` is moved into the list.
                bool optional = isOptionalReference(entry.p, ref);
                work.add(std::move(ref), entry.p, optional);
            }
        }
        // The body is moved away here, so its size and references have to be taken earlier.
        result.files.insert_or_assign(entry.p, std::move(got->body));
        // The total is the list's current length, so it can grow between reports.
        if (progress) progress(result.files.size(), work.size(), result.bytes, entry.p);
    }

    // A file read after the 404 may have named the same path as required. The list remembers that,
    // and the error kept from the fetch is then returned.
    for (const auto& [path, err] : tolerated) {
        if (!work.optional(path)) return base::fail(err);
    }
    // Reached without index.html when its 404 was tolerated and no file required it. The stub's
    // size is added so that `bytes` still matches the files.
    if (!result.files.contains("index.html")) {
        result.files.emplace("index.html", std::string(indexStub));
        result.bytes += indexStub.size();
    }
    return result;
}

}  // namespace axure
