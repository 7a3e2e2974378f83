#include "base/url.h"

#include "base/strings.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>

namespace base {
namespace {

// The part of a URL a text is escaped for or unescaped from; each allows its own set of characters.
enum class part { path, pathSegment, host, zone, userPassword, queryComponent, fragment };

constexpr char upperHex[] = "0123456789ABCDEF";

bool isAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// `s` for an error message: control bytes are written as \xNN so the message stays on one line.
std::string shown(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (isControl(c)) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Whether byte `c` has to be written as %XX in the given part.
bool shouldEscape(unsigned char c, part p) {
    if (isAlnum(c)) return false;

    if (p == part::host || p == part::zone) {
        // Sub-delims of a reg-name, ':' and the brackets because the host field holds "[ipv6]:port",
        // and < > " because parsing accepts them there and escaping them would make the text unparseable.
        switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
        case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
            return false;
        default:
            break;
        }
    }

    switch (c) {
    case '-': case '_': case '.': case '~':
        return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
        switch (p) {
        case part::path:
            // The path is handled as a whole, so only '?' would change its meaning.
            return c == '?';
        case part::pathSegment:
            return c == '/' || c == ';' || c == ',' || c == '?';
        case part::userPassword:
            // ':' separates user from password, '@' ends the userinfo.
            return c == '@' || c == '/' || c == '?' || c == ':';
        case part::queryComponent:
            return true;
        case part::fragment:
            return false;
        default:
            break;
        }
        break;
    default:
        break;
    }

    // The fragment also keeps these sub-delims as they are (the single quote is still escaped).
    if (p == part::fragment) {
        switch (c) {
        case '!': case '(': case ')': case '*':
            return false;
        default:
            break;
        }
    }
    return true;
}

std::string escape(std::string_view s, part p) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (!shouldEscape(c, p)) {
            out += static_cast<char>(c);
        } else if (c == ' ' && p == part::queryComponent) {
            out += '+';
        } else {
            out += '%';
            out += upperHex[c >> 4];
            out += upperHex[c & 15];
        }
    }
    return out;
}

Error badEscape(std::string_view escape) { return Error("转义无效：“" + shown(escape) + "”"); }

// Decodes the %XX escapes of `s`. In a host only non-ASCII bytes (and "%25") may be escaped, and
// characters that are not allowed in a host are refused; a zone may escape any byte it could also
// hold as it is, and a space.
Result<std::string> unescape(std::string_view s, part p) {
    bool changes = false;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            changes = true;
            if (i + 2 >= s.size() || hexDigit(s[i + 1]) < 0 || hexDigit(s[i + 2]) < 0) {
                return fail(badEscape(s.substr(i, 3)));
            }
            const std::string_view esc = s.substr(i, 3);
            if (p == part::host && hexDigit(s[i + 1]) < 8 && esc != "%25") return fail(badEscape(esc));
            if (p == part::zone) {
                const auto v = static_cast<unsigned char>(hexDigit(s[i + 1]) << 4 | hexDigit(s[i + 2]));
                if (esc != "%25" && v != ' ' && shouldEscape(v, part::host)) return fail(badEscape(esc));
            }
            i += 3;
        } else {
            if (c == '+' && p == part::queryComponent) changes = true;
            if ((p == part::host || p == part::zone) && c < 0x80 && shouldEscape(c, p)) {
                return fail("主机名含非法字符：“" + shown(s.substr(i, 1)) + "”");
            }
            ++i;
        }
    }
    if (!changes) return std::string(s);

    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            out += static_cast<char>(hexDigit(s[i + 1]) << 4 | hexDigit(s[i + 2]));
            i += 2;
        } else if (s[i] == '+' && p == part::queryComponent) {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Whether `s` could have been written for this part as it is: it holds no byte that the part's
// default encoding would escape, apart from sub-delims, ':', '@', brackets and %-escapes.
bool validEncoded(std::string_view s, part p) {
    for (unsigned char c : s) {
        switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
        case ';': case '=': case ':': case '@': case '[': case ']': case '%':
            break;
        default:
            if (shouldEscape(c, p)) return false;
        }
    }
    return true;
}

// "" or ':' followed by digits only.
bool validOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool validUserinfo(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAlnum(c)) return true;
        switch (c) {
        case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
        case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
            return true;
        default:
            return false;
        }
    });
}

// A dotted-quad IPv4 address: four decimal fields of at most 255, no leading zeros.
bool isIPv4Tail(std::string_view s) {
    int dots = 0;
    int value = 0;
    int digits = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            if (digits == 1 && value == 0) return false;
            value = value * 10 + (c - '0');
            ++digits;
            if (value > 255) return false;
        } else if (c == '.') {
            if (i == 0 || i + 1 == s.size() || s[i - 1] == '.') return false;
            if (dots == 3) return false;
            ++dots;
            value = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    return dots == 3;
}

// An IPv6 address in text form (RFC 4291: up to eight hex groups, one "::", an optional dotted-quad
// tail), optionally followed by '%' and a non-empty zone.
bool isIPv6(std::string_view s) {
    if (const std::size_t pct = s.find('%'); pct != std::string_view::npos) {
        if (pct + 1 == s.size()) return false;
        s = s.substr(0, pct);
    }
    int ellipsis = -1;  // byte position of the "::" in the 16-byte address
    int i = 0;          // bytes filled so far
    if (s.starts_with("::")) {
        ellipsis = 0;
        s.remove_prefix(2);
        if (s.empty()) return true;
    }
    while (i < 16) {
        std::size_t off = 0;
        unsigned value = 0;
        for (; off < s.size(); ++off) {
            const int h = hexDigit(s[off]);
            if (h < 0) break;
            value = value * 16 + static_cast<unsigned>(h);
            if (off > 3 || value > 0xFFFF) return false;
        }
        if (off == 0) return false;
        if (off < s.size() && s[off] == '.') {
            // The IPv4 tail fills the last four bytes.
            if ((ellipsis < 0 && i != 12) || i + 4 > 16) return false;
            if (!isIPv4Tail(s)) return false;
            s = {};
            i += 4;
            break;
        }
        i += 2;
        s.remove_prefix(off);
        if (s.empty()) break;
        if (s[0] != ':' || s.size() == 1) return false;
        s.remove_prefix(1);
        if (s[0] == ':') {
            if (ellipsis >= 0) return false;
            ellipsis = i;
            s.remove_prefix(1);
            if (s.empty()) break;
        }
    }
    if (!s.empty()) return false;
    // Without "::" all eight groups are needed; with it, "::" must stand for at least one group.
    return i < 16 ? ellipsis >= 0 : ellipsis < 0;
}

// The host as it goes into Url::host: %-escapes decoded, a bracketed IPv6 literal (with an optional
// RFC 6874 zone introduced by "%25") checked, the port checked to be digits.
Result<std::string> parseHost(std::string_view host) {
    if (const std::size_t open = host.rfind('['); open != std::string_view::npos) {
        if (open != 0) return fail("IPv6 地址必须位于主机开头");
        const std::size_t close = host.rfind(']');
        if (close == std::string_view::npos) return fail("主机缺少“]”");
        const std::string_view colonPort = host.substr(close + 1);
        if (!validOptionalPort(colonPort)) return fail("主机后的端口无效：“" + shown(colonPort) + "”");

        const std::string_view literal = host.substr(1, close - 1);
        std::string address;
        if (const std::size_t zone = literal.find("%25"); zone != std::string_view::npos) {
            auto addressPart = unescape(literal.substr(0, zone), part::host);
            if (!addressPart) return fail(addressPart.error());
            auto zonePart = unescape(literal.substr(zone), part::zone);
            if (!zonePart) return fail(zonePart.error());
            address = *addressPart + *zonePart;
        } else {
            auto addressPart = unescape(literal, part::host);
            if (!addressPart) return fail(addressPart.error());
            address = std::move(*addressPart);
        }
        // Only IPv6 addresses go in brackets; an IPv4 address or a name must be written without them.
        if (!isIPv6(address)) return fail("方括号内不是 IPv6 地址：“" + shown(address) + "”");
        return "[" + address + "]" + std::string(colonPort);
    }
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        // Everything after the first ':' must be the port, so "a:1:2" and an unbracketed "::1" fail.
        const std::string_view colonPort = host.substr(colon);
        if (!validOptionalPort(colonPort)) return fail("主机后的端口无效：“" + shown(colonPort) + "”");
    }
    return unescape(host, part::host);
}

std::optional<Error> parseAuthority(std::string_view authority, Url& u) {
    const std::size_t at = authority.rfind('@');
    auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
    if (!host) return host.error();
    u.host = std::move(*host);
    if (at == std::string_view::npos) return std::nullopt;

    const std::string_view userinfo = authority.substr(0, at);
    if (!validUserinfo(userinfo)) return Error("用户信息含非法字符");
    const std::size_t colon = userinfo.find(':');
    auto user = unescape(userinfo.substr(0, colon), part::userPassword);
    if (!user) return user.error();
    u.hasUser = true;
    u.user = std::move(*user);
    if (colon != std::string_view::npos) {
        auto password = unescape(userinfo.substr(colon + 1), part::userPassword);
        if (!password) return password.error();
        u.password = std::move(*password);
        u.hasPassword = true;
    }
    return std::nullopt;
}

// Sets the decoded path from its encoded form, keeping the encoded form only when the default
// encoding of the decoded path would be different.
std::optional<Error> setPath(Url& u, std::string_view encoded) {
    auto path = unescape(encoded, part::path);
    if (!path) return path.error();
    u.path = std::move(*path);
    if (escape(u.path, part::path) == encoded) {
        u.rawPath.clear();
    } else {
        u.rawPath = std::string(encoded);
    }
    return std::nullopt;
}

std::optional<Error> setFragment(Url& u, std::string_view encoded) {
    auto fragment = unescape(encoded, part::fragment);
    if (!fragment) return fragment.error();
    u.fragment = std::move(*fragment);
    if (escape(u.fragment, part::fragment) == encoded) {
        u.rawFragment.clear();
    } else {
        u.rawFragment = std::string(encoded);
    }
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
    auto split = splitScheme(text);
    if (!split) return fail(split.error());
    auto [scheme, rest] = *split;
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
        if (auto err = parseAuthority(authority, u)) return fail(*err);
    } else if (!u.scheme.empty() && rest.starts_with('/')) {
        u.omitHost = true;
    }
    if (auto err = setPath(u, rest)) return fail(*err);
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

// Splits "host:port" where the port is the digits after the last ':', and strips IPv6 brackets.
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view hostPort) {
    std::string_view host = hostPort;
    std::string_view port;
    if (const std::size_t colon = host.rfind(':');
        colon != std::string_view::npos && validOptionalPort(host.substr(colon))) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    return {host, port};
}

}  // namespace

std::string Url::hostname() const { return std::string(splitHostPort(host).first); }

std::string Url::port() const { return std::string(splitHostPort(host).second); }

std::string Url::escapedPath() const {
    if (!rawPath.empty() && validEncoded(rawPath, part::path)) {
        if (auto decoded = unescape(rawPath, part::path); decoded && *decoded == path) return rawPath;
    }
    if (path == "*") return "*";
    return escape(path, part::path);
}

std::string Url::escapedFragment() const {
    if (!rawFragment.empty() && validEncoded(rawFragment, part::fragment)) {
        if (auto decoded = unescape(rawFragment, part::fragment); decoded && *decoded == fragment) return rawFragment;
    }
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
        if (auto err = setFragment(*u, text.substr(hash + 1))) {
            return fail(Error::wrap("地址无效：" + shown(text) + "：", *err));
        }
    }
    return u;
}

std::string pathEscape(std::string_view segment) { return escape(segment, part::pathSegment); }

Result<std::string> pathUnescape(std::string_view text) { return unescape(text, part::pathSegment); }

std::string queryEscape(std::string_view text) { return escape(text, part::queryComponent); }

std::string encodeQuery(const std::vector<std::pair<std::string, std::string>>& values) {
    // Keys in byte order; the values of one key keep their order.
    std::vector<std::size_t> order(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return values[a].first != values[b].first ? values[a].first < values[b].first : a < b;
    });
    std::string out;
    for (std::size_t i : order) {
        const auto& [key, value] = values[i];
        if (!out.empty()) out += '&';
        out += queryEscape(key);
        out += '=';
        out += queryEscape(value);
    }
    return out;
}

}  // namespace base
