#pragma once
// The pieces of URL handling shared by parsing, writing and escaping: the escaping rules of each
// part of a URL and the checks of a host.
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace base::url_internal {

// The part of a URL a text is escaped for or unescaped from; each allows its own set of characters.
enum class part { path, pathSegment, host, zone, userPassword, queryComponent, fragment };

bool isAlnum(unsigned char c);
bool isControl(unsigned char c);
// `s` for an error message: control bytes are written as \xNN so the message stays on one line.
std::string shown(std::string_view s);

std::string escape(std::string_view s, part p);
// Decodes the %XX escapes of `s`. In a host only non-ASCII bytes (and "%25") may be escaped, and
// characters that are not allowed in a host are refused; a zone may escape any byte it could also
// hold as it is, and a space.
Result<std::string> unescape(std::string_view s, part p);
// Whether `s` could have been written for this part as it is: it holds no byte that the part's
// default encoding would escape, apart from sub-delims, ':', '@', brackets and %-escapes.
bool validEncoded(std::string_view s, part p);

bool validUserinfo(std::string_view s);
// The host as it goes into Url::host: %-escapes decoded, a bracketed IPv6 literal (with an optional
// RFC 6874 zone introduced by "%25") checked, the port checked to be digits.
Result<std::string> parseHost(std::string_view host);
// Splits "host:port" where the port is the digits after the last ':', and strips IPv6 brackets.
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view hostPort);

}  // namespace base::url_internal
