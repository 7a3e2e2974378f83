/*
 * Turns references found in a prototype into paths below its root, and reads such resources over
 * HTTP. A reference is unescaped, filtered by extension, resolved against its document and kept
 * only if it stays on the root's server and below the root's path; absolute makes an address of
 * such a path again. fetchRedirect does the reading: the HTTP client follows redirects within one
 * server, and when a request fails, legacyRedirect may supply the address for another round.
 */
#include "axure/fetch.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "axure/data_reader.h"
#include "axure/legacy_http.h"
#include "axure/patterns.h"
#include "axure/preview.h"
#include "base/html.h"
#include "base/strings.h"
#include "base/url.h"

namespace axure {
namespace {

// Most redirects followed inside one request, and most raw-socket hops in one chain.
constexpr int maxRedirects = 8;


// References to other file types, and references without an extension, are never collected.
const RE2& extensionFilter() {
    static const RE2 re(R"((?i)\.(html?|css|js|json|png|jpe?g|gif|svg|webp|avif|ico|woff2?|ttf|otf|eot|mp4|webm|mp3|wav|pdf)([?#].*)?$)",
                        latin1());
    return re;
}

const RE2& unicodeEscape() {
    static const RE2 re(R"(\\u[\da-fA-F]{4})", latin1());
    return re;
}

// Each `\uXXXX` replaced by its character, decoded as the data reader decodes one escape on its own.
std::string decodeUnicodeEscapes(std::string_view text) {
    std::string out;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece match;
    std::size_t pos = 0;
    while (unicodeEscape().Match(input, pos, input.size(), RE2::UNANCHORED, &match, 1)) {
        std::size_t at = static_cast<std::size_t>(match.data() - text.data());
        out.append(text.substr(pos, at - pos));
        // The reader decodes string literals, so the lone escape is put in quotes to make it one.
        std::string literal = "'" + std::string(match.data(), match.size()) + "'";
        out += reader(literal).str();
        pos = at + match.size();
    }
    out.append(text.substr(pos));
    return out;
}

// The requested URL's path, percent-decoded, for messages.
std::string requestPath(const std::string& address) {
    auto u = base::parseUrl(address);
    return u ? u->path : address;
}

}  // namespace

// Resolving replaces whatever follows the last slash of `base`, so a directory has to end in "/":
// "data/document.js" against a base with path "/proj/" gives "/proj/data/document.js", against
// "/proj" only "/data/document.js".
std::string absolute(std::string_view base, std::string_view relative) {
    auto root = base::parseUrl(base);
    if (!root) return "";
    base::Url ref;
    ref.path = std::string(relative);
    return root->resolve(ref).text();
}

bool safePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path == "__dovo_html.zip" || path == "__overwrite__") return false;
    for (char c : path) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
        // non-ASCII name would be refused as a control character.
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return false;
    }
    for (std::size_t start = 0;;) {
        std::size_t slash = path.find('/', start);
        std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // An empty segment also covers doubled and trailing slashes, so "a//b" and "a/" are
        // refused along with "a/../b".
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string resourceURL(std::string_view reference, std::string_view base, std::string_view root) {
    std::string text = base::decodeHtmlEntities(base::trimSpace(base::replaceAll(reference, "\\/", "/")));
    text = decodeUnicodeEscapes(text);
    if (!RE2::PartialMatch(text, extensionFilter())) return "";

    auto baseUrl = base::parseUrl(base);
    auto rootUrl = base::parseUrl(root);
    auto ref = base::parseUrl(text);
    if (!baseUrl || !rootUrl || !ref) return "";
    base::Url resolved = baseUrl->resolve(*ref);
    if (resolved.scheme != rootUrl->scheme || resolved.host != rootUrl->host || resolved.hasUser) return "";
    // A root path ending in "/" makes this a test of whole directories: "/proj/" does not admit
    // "/project2/a.png". The query is dropped below, since only the path is cut: "/proj/a.png?v=1"
    // gives "a.png".
    if (!resolved.path.starts_with(rootUrl->path)) return "";
    std::string candidate = resolved.path.substr(rootUrl->path.size());
    return safePath(candidate) ? candidate : "";
}

base::Result<fetched> Collector::fetchRedirect(const base::Context& ctx, const std::string& address, std::size_t limit,
                                               int depth) const {
    if (depth > maxRedirects) return base::fail("原型资源重定向次数过多");
    TRY(base::parseUrl(address));

    // Redirects stay on the server of the first request, and at most eight are followed.
    auto sameServer = [](const base::Url& target, const std::vector<base::Url>& via) -> base::Result<bool> {
        if (target.scheme != via.front().scheme || target.host != via.front().host || via.size() > maxRedirects) {
            return base::fail("原型资源重定向到外部地址");
        }
        return true;
    };
    base::http::Client client = Client.withRedirectPolicy(sameServer);
    // The one byte beyond the limit lets the size check below tell a body of exactly `limit` bytes
    // from a longer one.
    auto response = client.send(ctx, base::http::Request{.url = address}, limit + 1);
    if (!response) {
        // The raw retry asks for `address` itself, not for the hop where the client failed, so its
        // target is one redirect further on and `depth` counts these steps.
        std::string target = legacyRedirect(ctx, address, response.error());
        if (!target.empty()) return fetchRedirect(ctx, target, limit, depth + 1);
        return base::fail(base::Error::wrap(fmt::format("无法读取原型资源：{}：", requestPath(address)), response.error()));
    }
    if (response->status != 200) {
        std::string path = requestPath(address);
        std::string text = fmt::format("无法读取原型资源：{}（{}）", path, response->status);
        return base::fail(base::Error::withPayload(std::move(text), resourceError{response->status, std::move(path)}));
    }
    if (response->bodyError) return base::fail(*response->bodyError);
    if (response->body.size() > limit) return base::fail(fmt::format("资源过大：{}", requestPath(address)));
    return fetched{std::move(response->body), response->header("Content-Type")};
}

}  // namespace axure
