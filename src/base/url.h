// URLs: parsing, reference resolution and writing back, with the results of Go's net/url (RFC 3986
// parsing, with that package's leniencies and its escaping rules for each part of a URL). One
// difference: Url::text() never writes a path so that it would be read back as a host.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace base {

// A parsed URL (a URI reference: it may be relative). Every field may be set by hand; `text()` and
// `escapedPath()` derive the encoded forms from the decoded fields.
struct Url {
    // Every member has an initializer, so a designated initializer may name only the parts it sets.
    std::string scheme{};       // lower-cased by parseUrl
    std::string opaque{};       // encoded rest of a URL whose scheme is not followed by '/': "mailto:x" -> "x"
    bool hasUser = false;       // userinfo present ("user@", "user:pass@", even an empty "@")
    std::string user{};         // decoded user name
    std::string password{};     // decoded password, meaningful when hasPassword
    bool hasPassword = false;
    std::string host{};         // host or host:port, decoded ("[::1]:80" keeps its brackets)
    std::string path{};         // decoded path
    std::string rawPath{};      // the path as written, kept only when it differs from the default encoding of `path`
    bool omitHost = false;      // "scheme:/path" had no "//": text() writes no empty authority back
    bool forceQuery = false;    // a "?" with nothing after it
    std::string rawQuery{};     // encoded query, without '?'
    std::string fragment{};     // decoded fragment, without '#'
    std::string rawFragment{};  // the fragment as written, kept only when it differs from its default encoding

    // The host without the port and without the brackets of an IPv6 literal.
    std::string hostname() const;
    // The digits after the last ':' of the host, or "" when there is no port.
    std::string port() const;
    // The encoded path: rawPath when it is a valid encoding of `path`, else the default encoding.
    std::string escapedPath() const;
    // The encoded fragment: rawFragment when it is a valid encoding of `fragment`, else the default.
    std::string escapedFragment() const;
    // The target of an HTTP request line: the opaque part or the encoded path ("/" when empty), then
    // "?" and the query when there is one.
    std::string requestUri() const;
    // The whole URL written back in encoded form. A path never turns into an authority when the
    // text is parsed again: after an authority it starts with '/', and without one a leading "//" is
    // written "/%2F".
    std::string text() const;
    bool isAbsolute() const { return !scheme.empty(); }
    // `ref` resolved against this URL as the base (RFC 3986 5.2), dot segments removed.
    Url resolve(const Url& ref) const;
};

// Parses an absolute URL or a relative reference. Refuses control characters, invalid %-escapes,
// a host with characters that are not allowed there, a port that is not all digits, a bracketed host
// that is not an IPv6 address, and a relative path whose first segment contains ':'.
Result<Url> parseUrl(std::string_view text);

// Escapes `segment` for use as one path segment: everything but letters, digits, "-._~" and
// ":@&=+$" is written as %XX, '/' included.
std::string pathEscape(std::string_view segment);

// Decodes the %XX escapes of a path (a '+' stays a '+'); an incomplete or non-hex escape is an error.
Result<std::string> pathUnescape(std::string_view text);

// Escapes `text` for a query key or value: a space becomes '+', everything but letters, digits and
// "-._~" is written as %XX.
std::string queryEscape(std::string_view text);

// Writes key=value pairs as a query ("k=v&k2=v2"), sorted by key; pairs with equal keys keep their
// order. Keys and values are escaped with queryEscape.
std::string encodeQuery(const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace base
