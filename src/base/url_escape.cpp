// Escaping and unescaping by the rules of each part of a URL, and the public escaping helpers.
#include <algorithm>
#include <cstdio>

#include "base/strings.h"
#include "base/url.h"
#include "base/url_internal.h"

namespace base {
namespace url_internal {
namespace {

// Turns raw bytes into %XX text and back, with shouldEscape as the one place that decides which
// bytes a part of a URL may hold. Writing escapes whatever it flags; decoding consults it for
// hosts and zones alone, to refuse characters; validEncoded uses it to judge text that is already
// encoded. The functions after url_internal fix the part for outside callers, and encodeQuery
// joins pairs escaped that way. No state is kept between calls.
constexpr char upperHex[] = "0123456789ABCDEF";

// Whether byte `c` has to be written as %XX in the given part.
bool shouldEscape(unsigned char c, part p) {
    if (isAlnum(c)) return false;

    // A host or zone character missing from this list goes on to the switch below, which keeps
    // '-', '_', '.' and '~' but lets '/', '?' and '@' reach the final return and be escaped.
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
    // Space, '%', control bytes and bytes from 0x80 up end here for each part. Because '%' is
    // itself escaped, a literal "%41" is written "%2541" and decodes back to "%41", not to "A".
    return true;
}

Error badEscape(std::string_view escape) { return Error("转义无效：“" + shown(escape) + "”"); }

}  // namespace

bool isAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string shown(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (isControl(c)) {
            // Four characters such as \x0A and the terminating zero fill the buffer exactly.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string escape(std::string_view s, part p) {
    std::string out;
    out.reserve(s.size());
    // Read as unsigned so that the shift below gives 0 to 15 for bytes above 0x7F too; a negative
    // value would index outside upperHex.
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

// Works in two passes: the first checks the whole input and notes whether decoding would alter it,
// the second decodes without further checks.
Result<std::string> unescape(std::string_view s, part p) {
    bool changes = false;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            changes = true;
            // Both digits must lie inside the text, so "%4" at the end is refused before s[i + 2]
            // is read; substr shortens itself there for the message.
            if (i + 2 >= s.size() || hexDigit(s[i + 1]) < 0 || hexDigit(s[i + 2]) < 0) {
                return fail(badEscape(s.substr(i, 3)));
            }
            const std::string_view esc = s.substr(i, 3);
            // A first digit below 8 means an ASCII byte: "%41" is refused in a host, while "%E8"
            // passes.
            if (p == part::host && hexDigit(s[i + 1]) < 8 && esc != "%25") return fail(badEscape(esc));
            if (p == part::zone) {
                // The decoded byte is held to the host rules, so "%20" passes as the space
                // exception and "%2F" is refused.
                const auto v = static_cast<unsigned char>(hexDigit(s[i + 1]) << 4 | hexDigit(s[i + 2]));
                if (esc != "%25" && v != ' ' && shouldEscape(v, part::host)) return fail(badEscape(esc));
            }
            i += 3;
        } else {
            // A '+' counts as a change, or "a+b" would take the early return and keep its plus.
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
            // "%2F" gives 2 << 4 | 15 = 47, which is '/'. The loop's own increment skips the third
            // character.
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

bool validEncoded(std::string_view s, part p) {
    for (unsigned char c : s) {
        // These pass even where escape would write them as %XX, such as '[' in a path. The digits
        // after '%' are not looked at here; unescape checks them.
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

}  // namespace url_internal

using url_internal::escape;
using url_internal::part;
using url_internal::unescape;

std::string pathEscape(std::string_view segment) { return escape(segment, part::pathSegment); }

Result<std::string> pathUnescape(std::string_view text) { return unescape(text, part::pathSegment); }

std::string queryEscape(std::string_view text) { return escape(text, part::queryComponent); }

std::string encodeQuery(const std::vector<std::pair<std::string, std::string>>& values) {
    // Keys in byte order; the values of one key keep their order.
    std::vector<std::size_t> order(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // std::sort does not keep equal elements in order, so the index breaks ties: keys b, a, b give
    // the order 1, 0, 2.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return values[a].first != values[b].first ? values[a].first < values[b].first : a < b;
    });
    std::string out;
    for (std::size_t i : order) {
        const auto& [key, value] = values[i];
        // Each pair adds at least '=', so the text is empty before the first pair only, even when
        // key and value are empty.
        if (!out.empty()) out += '&';
        out += queryEscape(key);
        out += '=';
        out += queryEscape(value);
    }
    return out;
}

}  // namespace base
