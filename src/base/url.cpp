#include "base/url.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "base/url_internal.h"

namespace base {

using namespace url_internal;

namespace {

Result<void> parseAuthority(std::string_view authority, Url& u) {
    const std::size_t at = authority.rfind('@');
    TRY_ASSIGN(u.host, parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1)));
    if (at == std::string_view::npos) return {};

    const std::string_view userinfo = authority.substr(0, at);
    if (!validUserinfo(userinfo)) return fail("用户信息含非法字符");
    const std::size_t colon = userinfo.find(':');
    TRY_ASSIGN(u.user, unescape(userinfo.substr(0, colon), part::userPassword));
    u.hasUser = true;
    if (colon != std::string_view::npos) {
        TRY_ASSIGN(u.password, unescape(userinfo.substr(colon + 1), part::userPassword));
        u.hasPassword = true;
    }
    return {};
}

// Sets a decoded part (the path or the fragment) from its encoded form, keeping the encoded form in
// `raw` only when the default encoding of the decoded part would be different.
Result<void> setDecoded(std::string& decoded, std::string& raw, std::string_view encoded, part p) {
    TRY_ASSIGN(decoded, unescape(encoded, p));
    if (escape(decoded, p) == encoded) {
        raw.clear();
    } else {
        raw = std::string(encoded);
    }
    return {};
}

Result<void> setPath(Url& u, std::string_view encoded) { return setDecoded(u.path, u.rawPath, encoded, part::path); }

// The encoded form of a decoded part: `raw` when it is a valid encoding of it, else nothing.
std::optional<std::string> keptEncoding(const std::string& decoded, const std::string& raw, part p) {
    if (raw.empty() || !validEncoded(raw, p)) return std::nullopt;
    if (auto again = unescape(raw, p); again && *again == decoded) return raw;
    return std::nullopt;
}

// Splits a leading "scheme:" off `text`. A text that does not start with a letter followed by
// letters, digits, '+', '-' or '.' and then ':' has no scheme; a text that starts with ':' is an error.
Result<std::pair<std::string_view, std::string_view>> splitScheme(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return fail("缺少协议名");
            return std::pair{text.substr(0, i), text.substr(i + 1)};
        }
        break;
    }
    return std::pair{std::string_view{}, text};
}

// Everything but the fragment.
Result<Url> parseWithoutFragment(std::string_view text) {
    if (std::any_of(text.begin(), text.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); })) {
        return fail("含控制字符");
    }
    Url u;
    if (text == "*") {
        u.path = "*";
        return u;
    }
    TRY_ASSIGN(const auto split, splitScheme(text));
    auto [scheme, rest] = split;
    u.scheme.reserve(scheme.size());
    for (char c : scheme) u.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;

    if (rest.ends_with('?') && std::count(rest.begin(), rest.end(), '?') == 1) {
        u.forceQuery = true;
        rest.remove_suffix(1);
    } else if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
        u.rawQuery = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }

    if (!rest.starts_with('/')) {
        if (!u.scheme.empty()) {
            // A rootless path after a scheme ("mailto:x") is kept as it is.
            u.opaque = std::string(rest);
            return u;
        }
        // "a:b/c" without a scheme would be read back as scheme "a".
        if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
            return fail("相对路径的第一段不能含冒号");
        }
    }

    if ((!u.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
        std::string_view authority = rest.substr(2);
        rest = {};
        if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
            rest = authority.substr(slash);
            authority = authority.substr(0, slash);
        }
        TRY(parseAuthority(authority, u));
    } else if (!u.scheme.empty() && rest.starts_with('/')) {
        u.omitHost = true;
    }
    TRY(setPath(u, rest));
    return u;
}

// RFC 3986 5.2.3 merging and 5.2.4 dot-segment removal on encoded paths. The result starts with '/'
// unless it is empty.
std::string resolvePath(std::string_view base, std::string_view ref) {
    std::string full;
    if (ref.empty()) {
        full = base;
    } else if (ref[0] != '/') {
        const std::size_t slash = base.rfind('/');
        full = std::string(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
        full += ref;
    } else {
        full = ref;
    }
    if (full.empty()) return "";

    std::string dst = "/";
    bool first = true;
    std::string_view remaining = full;
    std::string_view elem;
    bool found = true;
    while (found) {
        const std::size_t slash = remaining.find('/');
        found = slash != std::string_view::npos;
        elem = remaining.substr(0, slash);
        remaining = found ? remaining.substr(slash + 1) : std::string_view{};
        if (elem == ".") {
            first = false;
            continue;
        }
        if (elem == "..") {
            // Drop the last segment written (the leading '/' stays).
            const std::size_t last = dst.rfind('/');
            if (last == 0) {
                dst = "/";
                first = true;
            } else {
                dst.resize(last);
            }
        } else {
            if (!first) dst += '/';
            dst += elem;
            first = false;
        }
    }
    if (elem == "." || elem == "..") dst += '/';
    // A path written with an empty first segment would start with "//"; one slash is enough.
    if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
    return dst;
}

void clearUser(Url& u) {
    u.hasUser = false;
    u.user.clear();
    u.password.clear();
    u.hasPassword = false;
}

void copyUser(Url& to, const Url& from) {
    to.hasUser = from.hasUser;
    to.user = from.user;
    to.password = from.password;
    to.hasPassword = from.hasPassword;
}

}  // namespace

std::string Url::hostname() const { return std::string(splitHostPort(host).first); }

std::string Url::port() const { return std::string(splitHostPort(host).second); }

std::string Url::escapedPath() const {
    if (auto kept = keptEncoding(path, rawPath, part::path)) return *kept;
    if (path == "*") return "*";
    return escape(path, part::path);
}

std::string Url::escapedFragment() const {
    if (auto kept = keptEncoding(fragment, rawFragment, part::fragment)) return *kept;
    return escape(fragment, part::fragment);
}

std::string Url::requestUri() const {
    std::string result = opaque;
    if (result.empty()) {
        result = escapedPath();
        if (result.empty()) result = "/";
    } else if (result.starts_with("//")) {
        result = scheme + ":" + result;
    }
    if (forceQuery || !rawQuery.empty()) {
        result += '?';
        result += rawQuery;
    }
    return result;
}

std::string Url::text() const {
    std::string out;
    if (!scheme.empty()) {
        out += scheme;
        out += ':';
    }
    if (!opaque.empty()) {
        out += opaque;
    } else {
        bool authority = false;
        if ((!scheme.empty() || !host.empty() || hasUser) && !(omitHost && host.empty() && !hasUser)) {
            if (!host.empty() || !path.empty() || hasUser) {
                out += "//";
                authority = true;
            }
            if (hasUser) {
                out += escape(user, part::userPassword);
                if (hasPassword) {
                    out += ':';
                    out += escape(password, part::userPassword);
                }
                out += '@';
            }
            out += escape(host, part::host);
        }
        std::string p = escapedPath();
        // After an authority the path must start with '/', or its first segment would join the host.
        if (!p.empty() && p[0] != '/' && authority) out += '/';
        // Without an authority, a path starting with "//" would be read back as one. Escaping the second
        // slash keeps it a path with the same decoded value. A relative "///x" is read back as a path
        // already and stays as it is.
        if (!authority && p.starts_with("//") && !(out.empty() && p.starts_with("///"))) p.replace(1, 1, "%2F");
        if (out.empty()) {
            // A first segment with ':' would be read back as a scheme: "./" keeps it a path.
            if (p.substr(0, p.find('/')).find(':') != std::string::npos) out += "./";
        }
        out += p;
    }
    if (forceQuery || !rawQuery.empty()) {
        out += '?';
        out += rawQuery;
    }
    if (!fragment.empty()) {
        out += '#';
        out += escapedFragment();
    }
    return out;
}

Url Url::resolve(const Url& ref) const {
    Url url = ref;
    if (ref.scheme.empty()) url.scheme = scheme;
    if (!ref.scheme.empty() || !ref.host.empty() || ref.hasUser) {
        // An absolute URL or a network-path reference: only its own dot segments are removed.
        setPath(url, resolvePath(ref.escapedPath(), ""));
        return url;
    }
    if (!ref.opaque.empty()) {
        clearUser(url);
        url.host.clear();
        url.path.clear();
        url.rawPath.clear();
        return url;
    }
    if (ref.path.empty() && !ref.forceQuery && ref.rawQuery.empty()) {
        url.rawQuery = rawQuery;
        if (ref.fragment.empty()) {
            url.fragment = fragment;
            url.rawFragment = rawFragment;
        }
    }
    if (ref.path.empty() && !opaque.empty()) {
        url.opaque = opaque;
        clearUser(url);
        url.host.clear();
        url.path.clear();
        url.rawPath.clear();
        return url;
    }
    url.host = host;
    copyUser(url, *this);
    // The merged path is built from valid encodings, so decoding it cannot fail.
    setPath(url, resolvePath(escapedPath(), ref.escapedPath()));
    return url;
}

Result<Url> parseUrl(std::string_view text) {
    const std::size_t hash = text.find('#');
    auto u = parseWithoutFragment(text.substr(0, hash));
    if (!u) return fail(Error::wrap("地址无效：" + shown(text) + "：", u.error()));
    if (hash != std::string_view::npos && hash + 1 < text.size()) {
        if (auto set = setDecoded(u->fragment, u->rawFragment, text.substr(hash + 1), part::fragment); !set) {
            return fail(Error::wrap("地址无效：" + shown(text) + "：", set.error()));
        }
    }
    return u;
}

}  // namespace base
