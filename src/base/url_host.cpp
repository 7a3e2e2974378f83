// The host of a URL: IPv4 and IPv6 literals, zones, ports and user information checked.
#include <algorithm>

#include "base/strings.h"
#include "base/url_internal.h"

namespace base::url_internal {
namespace {

// "" or ':' followed by digits only.
bool validOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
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

}  // namespace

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
            TRY_ASSIGN(address, unescape(literal.substr(0, zone), part::host));
            TRY_ASSIGN(const std::string zonePart, unescape(literal.substr(zone), part::zone));
            address += zonePart;
        } else {
            TRY_ASSIGN(address, unescape(literal, part::host));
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

}  // namespace base::url_internal
