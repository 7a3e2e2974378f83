#include "base/html.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

#include "base/strings.h"
#include "base/utf8.h"

namespace base {

namespace {

struct namedReference {
    std::string_view name;  // without the leading "&"; ends in ";" unless it is a legacy name
    std::string_view text;  // UTF-8
};

constexpr namedReference namedReferences[] = {
#include "base/html_entities.inc"
};

// The lookup below relies on byte order and on each name being there once.
static_assert(std::ranges::adjacent_find(namedReferences, std::ranges::greater_equal{},
                                         &namedReference::name) ==
              std::ranges::end(namedReferences));

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The longest name in the table that `rest` starts with. The range of names sharing the prefix read
// so far narrows one character at a time; within it a name equal to the prefix sorts first.
const namedReference* longestNamedMatch(std::string_view rest) {
    const namedReference* lo = std::begin(namedReferences);
    const namedReference* hi = std::end(namedReferences);
    const namedReference* best = nullptr;
    for (std::size_t i = 0; i < rest.size() && lo != hi; ++i) {
        // Names of length i (only possibly the first one) sort below every longer name.
        auto charAt = [i](const namedReference& r) {
            return r.name.size() > i ? int(static_cast<unsigned char>(r.name[i])) : -1;
        };
        const int c = static_cast<unsigned char>(rest[i]);
        lo = std::ranges::lower_bound(lo, hi, c, {}, charAt);
        hi = std::ranges::upper_bound(lo, hi, c, {}, charAt);
        if (lo != hi && lo->name.size() == i + 1) best = lo;
    }
    return best;
}

// The HTML standard's replacements for numeric references to 0x80-0x9F (Windows-1252); 0 where the
// code point stays as it is.
constexpr char32_t c1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

constexpr char32_t maxCodePoint = 0x10FFFF;
constexpr char32_t replacementCharacter = 0xFFFD;

char32_t numericReferenceValue(char32_t n) {
    if (n == 0 || n > maxCodePoint || (n >= 0xD800 && n <= 0xDFFF)) return replacementCharacter;
    if (n >= 0x80 && n <= 0x9F && c1Replacements[n - 0x80] != 0) return c1Replacements[n - 0x80];
    return n;
}

struct decoded {
    std::size_t length;  // bytes of the reference, "&" included
    char32_t codePoint;
};

// The numeric reference at the start of `ref` ("&#..."), or nothing when no digit follows the "&#"
// or "&#x".
std::optional<decoded> numericReference(std::string_view ref) {
    std::size_t i = 2;  // past "&#"
    const bool hex = i < ref.size() && (ref[i] == 'x' || ref[i] == 'X');
    if (hex) ++i;
    const unsigned base = hex ? 16 : 10;
    const std::size_t firstDigit = i;
    char32_t n = 0;
    for (; i < ref.size(); ++i) {
        const int d = hex ? hexDigit(ref[i]) : (isDigit(ref[i]) ? ref[i] - '0' : -1);
        if (d < 0) break;
        // Any value past the last code point decodes the same, so stop growing there.
        if (n <= maxCodePoint) n = n * base + static_cast<char32_t>(d);
    }
    if (i == firstDigit) return std::nullopt;
    if (i < ref.size() && ref[i] == ';') ++i;
    return decoded{i, numericReferenceValue(n)};
}

}  // namespace

std::string decodeHtmlEntities(std::string_view text) {
    std::size_t amp = text.find('&');
    if (amp == std::string_view::npos) return std::string(text);

    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;  // text before this is in `out`
    while (amp != std::string_view::npos) {
        const std::string_view ref = text.substr(amp);
        std::size_t length = 0;
        if (ref.size() > 1 && ref[1] == '#') {
            if (const auto d = numericReference(ref)) {
                out.append(text, copied, amp - copied);
                appendUTF8(out, d->codePoint);
                length = d->length;
            }
        } else if (ref.size() > 1 && (isAlpha(ref[1]) || isDigit(ref[1]))) {
            if (const namedReference* r = longestNamedMatch(ref.substr(1))) {
                out.append(text, copied, amp - copied);
                out += r->text;
                length = 1 + r->name.size();
            }
        }
        if (length != 0) {
            copied = amp + length;
            amp = text.find('&', copied);
        } else {
            amp = text.find('&', amp + 1);  // not a reference: the "&" stays in the text
        }
    }
    out.append(text, copied);
    return out;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace base
