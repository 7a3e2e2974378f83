/*
 * Parses the head of an HTTP/1.x request, decodes request targets and picks content types by file
 * extension. parseHead returns either a Request or a Refusal with the status to answer. It copies
 * the target undecoded, and targetPath is the separate step that turns a target into a path. The
 * functions share no state.
 */
#include "http_head.h"

#include <charconv>
#include <system_error>

#include "base/strings.h"

namespace previewsim {
namespace {

// Changes only ASCII letters, whatever the locale: 'A' (65) plus 32 is 'a' (97).
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
}

// Also drops a trailing '\r', so a line cut at '\n' loses its whole CRLF. The result still points
// into the caller's text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string contentType(std::string_view path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so "/v1.2/readme" counts as having no
    // extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    std::string ext = lower(path.substr(dot + 1));
    if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
    if (ext == "js") return "application/javascript";
    if (ext == "css") return "text/css";
    if (ext == "json") return "application/json";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "webp") return "image/webp";
    if (ext == "woff") return "font/woff";
    if (ext == "woff2") return "font/woff2";
    if (ext == "ttf") return "font/ttf";
    if (ext == "mp4") return "video/mp4";
    return "application/octet-stream";
}

std::optional<std::string> targetPath(std::string_view target) {
    std::string scheme = lower(target.substr(0, 8));
    if (scheme.starts_with("http://") || scheme.starts_with("https://")) {
        auto authority = target.find("://") + 3;
        auto slash = target.find('/', authority);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    // Cut before decoding, so an encoded "%3F" stays in the path as a '?' and does not start a
    // query.
    target = target.substr(0, target.find_first_of("?#"));
    if (!target.starts_with('/')) return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        if (c == '%') {
            // Both digits must be there: in "/a%4" the '%' is at 2 and the size is 4, so the
            // target is refused.
            if (i + 2 >= target.size()) return std::nullopt;
            int hi = base::hexDigit(target[i + 1]), lo = base::hexDigit(target[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // "%41" gives 4 * 16 + 1 = 65, which is 'A'.
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so this catches "%00" as well as a raw zero byte.
        if (c == '\0') return std::nullopt;
        path += c;
    }
    return path;
}

// Reads the request line first, then one header field per line, and stops at the first thing it
// refuses.
std::variant<Request, Refusal> parseHead(std::string_view head) {
    auto lineEnd = head.find('\n');
    std::string_view line = trim(head.substr(0, lineEnd));
    head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 1);

    Request req;
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // The request line must have exactly two spaces; one fewer or one more gives 400.
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return Refusal{400};
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string_view version = line.substr(sp2 + 1);
    if (req.method.empty() || req.target.empty() || !version.starts_with("HTTP/")) return Refusal{400};
    if (version == "HTTP/1.0") {
        req.keepAlive = false;
    } else if (version != "HTTP/1.1") {
        return Refusal{505};
    }

    bool sawLength = false;
    while (!head.empty()) {
        lineEnd = head.find('\n');
        std::string_view field = head.substr(0, lineEnd);
        head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 1);
        if (trim(field).empty()) continue;
        auto colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) return Refusal{400};
        std::string name = lower(field.substr(0, colon));
        std::string_view value = trim(field.substr(colon + 1));
        if (name == "connection") {
            // A list of tokens: "close" ends the connection after this answer.
            std::string tokens = lower(value);
            std::size_t start = 0;
            while (start <= tokens.size()) {
                auto comma = tokens.find(',', start);
                // Without a further comma the count is larger than what is left, and substr stops
                // at the end.
                std::string_view token = trim(std::string_view(tokens).substr(start, comma - start));
                if (token == "close") req.keepAlive = false;
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (name == "content-length") {
            std::size_t n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // from_chars takes no sign for an unsigned type, so "+5" and "-5" fail, as do "5x", an
            // empty value and a number too large. A repeated field has to agree: 5 and 5 passes, 5
            // and 6 gives 400.
            if (ec != std::errc() || end != value.data() + value.size() || (sawLength && n != req.contentLength)) {
                return Refusal{400};
            }
            req.contentLength = n;
            sawLength = true;
        } else if (name == "transfer-encoding") {
            // Content-Length is the only body length read here, so a request with any transfer
            // coding is refused.
            return Refusal{501};
        }
    }
    return req;
}

}  // namespace previewsim
