// Decoding of HTML character references in text.
#pragma once

#include <string>
#include <string_view>

namespace base {

// `text` with every character reference replaced the way an HTML parser reads text content (not an
// attribute value), as UTF-8: named references from the full HTML table, longest name first, the
// legacy names also without ";" ("&ampx" is "&x"); decimal and hexadecimal references with or
// without ";". A numeric reference to 0, a surrogate or a value above U+10FFFF gives U+FFFD, and
// 0x80-0x9F map through the Windows-1252 table as the HTML standard prescribes. An "&" that starts
// no known reference stays as it is. Text without "&" is copied once and otherwise untouched.
std::string decodeHtmlEntities(std::string_view text);

// `text` with "&", "<", ">", '"' and "'" written as character references, safe inside HTML text and
// quoted attribute values.
std::string escapeHtml(std::string_view text);

}  // namespace base
