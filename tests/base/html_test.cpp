/*
 * Checks the HTML character reference decoder in two ways. Hand-written tables of input and
 * expected output go through one shared helper, which decodes each input and compares the result.
 * The generated name table is also compiled in here, so each of its names can be run through the
 * decoder and the table's own order, size and pairs can be checked. The tests share no mutable
 * state and can run in any order.
 */
#include "base/html.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace {

struct entry {
    // Held without the leading "&" but with the closing ";" where the name has one, so "amp" and
    // "amp;" are separate entries.
    std::string_view name;
    std::string_view text;
};

// The same data the decoder is built from.
constexpr entry entries[] = {
#include "base/html_entities.inc"
};

struct decodeCase {
    std::string_view input;
    std::string_view want;
};

// Taking the array by reference lets N be deduced, so a case can be added without updating a
// count.
template <std::size_t N>
void expectDecodes(const decodeCase (&cases)[N]) {
    for (const decodeCase& c : cases) {
        // The trace names the input when a comparison fails; the loop then goes on, so one run
        // reports every failing case.
        SCOPED_TRACE(testing::Message() << "input: \"" << c.input << '"');
        EXPECT_EQ(base::decodeHtmlEntities(c.input), c.want);
    }
}

TEST(Html, NamedReferences) {
    const decodeCase cases[] = {
        {"&amp;", "&"},
        {"&lt;b&gt;", "<b>"},
        {"a&amp;b", "a&b"},
        {"&quot;&apos;", "\"'"},
        {"&AMP;", "&"},                                      // names are case-sensitive:
        {"&Amp;", "&Amp;"},                                  // "Amp" is none
        {"&NotEqualTilde;", "\u2242\u0338"},                 // two code points
        {"&Tab;&NewLine;", "\t\n"},
        {"&CounterClockwiseContourIntegral;", "\u2233"},     // the longest name
        {"&fopf;", "\U0001D557"},                            // four UTF-8 bytes
        {"&amp;amp;", "&amp;"},                              // decoded once, not again
        {"&lt;&lt;&lt;", "<<<"},
    };
    expectDecodes(cases);
}

// A legacy name ends where its match ends, whatever follows: "&ampamp;" gives "&" for "&amp", and
// the remaining "amp;" stays as text.
TEST(Html, LegacyNamesWithoutSemicolon) {
    const decodeCase cases[] = {
        {"&amp", "&"},
        {"&ampx", "&x"},
        {"&ampamp;", "&amp;"},
        {"&AElig", "\u00C6"},
        {"&copy2024", "\u00A92024"},
        {"&nbsp", "\u00A0"},
        {"&frac12", "\u00BD"},
        {"&lt", "<"},
        {"x&gt;y&gty", "x>y>y"},
        // Longest match first: "notin;" and "notinva;" are names, "notit" and "notin" are not, so
        // those fall back to the legacy "not".
        {"&notin;", "\u2209"},
        {"&notinva;", "\u2209"},
        {"&notit;", "\u00ACit;"},
        {"&notin", "\u00ACin"},
        // Names outside the legacy set need their ";".
        {"&hellip", "&hellip"},
        {"&hellip;", "\u2026"},
        {"&Abreve", "&Abreve"},
    };
    expectDecodes(cases);
}

// Input that forms no reference must come back byte for byte. In "&&amp;" the first "&" is plain
// text and must not keep the second from starting a reference.
TEST(Html, TextThatIsNotAReference) {
    const decodeCase cases[] = {
        {"", ""},
        {"no refs at all", "no refs at all"},
        {"&unknown;", "&unknown;"},
        {"& x", "& x"},
        {"&", "&"},
        {"&&", "&&"},
        {"&&amp;", "&&"},
        {"&;", "&;"},
        {"&1;", "&1;"},
        {"&#", "&#"},
        {"&#x", "&#x"},
        {"&#X", "&#X"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#xg;", "&#xg;"},
        {"&#a1;", "&#a1;"},
        {"&#-1;", "&#-1;"},
        {"&中", "&中"},
        {"a & b &amp; c &", "a & b & c &"},
    };
    expectDecodes(cases);
}

// The values sit on both sides of the steps in UTF-8 length: 0x7FF takes two bytes and 0x800
// three, 0xFFFF three and 0x10000 four. 0xD7FF and 0xE000 are the neighbours of the surrogate
// range, and 0x10FFFF is the last code point.
TEST(Html, NumericReferences) {
    const decodeCase cases[] = {
        {"&#47;", "/"},
        {"&#x2F;", "/"},
        {"&#X2f", "/"},
        {"&#47", "/"},
        {"&#47x", "/x"},
        {"&#x2Fg;", "/g;"},
        {"&#65&#66;", "AB"},
        {"&#000000000000000000065;", "A"},  // leading zeros never count as a large value
        {"&#x0000000000000000041;", "A"},
        {"&#x7F;", "\x7F"},
        {"&#xA0;", "\u00A0"},
        {"&#x7FF;", "\u07FF"},
        {"&#x800;", "\u0800"},
        {"&#xFFFF;", "\xEF\xBF\xBF"},
        {"&#x10000;", "\U00010000"},
        {"&#128512;", "\U0001F600"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&#xD7FF;", "\xED\x9F\xBF"},
        {"&#xE000;", "\uE000"},
    };
    expectDecodes(cases);
}

// Zero, surrogates and values past 0x10FFFF become U+FFFD; 1114112 is 0x110000, the first value
// too large.
TEST(Html, NumericReplacements) {
    const decodeCase cases[] = {
        {"&#0;", "\uFFFD"},
        {"&#x0", "\uFFFD"},
        {"&#xD800;", "\uFFFD"},
        {"&#xDFFF;", "\uFFFD"},
        {"&#x110000;", "\uFFFD"},
        {"&#1114112;", "\uFFFD"},
        {"&#99999999999999999999;", "\uFFFD"},
        {"&#xFFFFFFFFFFFFFFFFFFFFFFFF;", "\uFFFD"},
        {"&#4294967361;", "\uFFFD"},  // 2^32 + 65: must not wrap round to "A"
        // 0x80-0x9F through Windows-1252; the five gaps of that table stay as they are.
        {"&#x80;", "\u20AC"},
        {"&#150;", "\u2013"},
        {"&#x8C;", "\u0152"},
        {"&#x9F;", "\u0178"},
        {"&#x81;", "\xC2\x81"},
        {"&#x8D;", "\xC2\x8D"},
        {"&#x8F;", "\xC2\x8F"},
        {"&#x90;", "\xC2\x90"},
        {"&#x9D;", "\xC2\x9D"},
    };
    expectDecodes(cases);
}

TEST(Html, ChineseTextAroundReferences) {
    const decodeCase cases[] = {
        {"价格&lt;100元&gt;", "价格<100元>"},
        {"“原型”&amp;“页面”", "“原型”&“页面”"},
        {"中&#x4E2D;文&#25991;", "中中文文"},
        {"首页&nbsp;&mdash;&nbsp;设置", "首页\u00A0\u2014\u00A0设置"},
        {"商品&copy2024版权", "商品\u00A92024版权"},
        {"未知&名称;保留", "未知&名称;保留"},
    };
    expectDecodes(cases);
}

TEST(Html, EveryTableNameDecodes) {
    for (const entry& e : entries) {
        SCOPED_TRACE(e.name);
        // No ";" is added, so legacy entries are decoded in their short form.
        const std::string ref = "&" + std::string(e.name);
        EXPECT_EQ(base::decodeHtmlEntities(ref), e.text);
        // The multi-byte neighbours must survive, and the one behind must end a legacy name
        // without becoming part of it.
        EXPECT_EQ(base::decodeHtmlEntities("前" + ref + "后"), "前" + std::string(e.text) + "后");
    }
}

TEST(Html, TableHasEveryNameOnceInByteOrder) {
    EXPECT_EQ(std::size(entries), 2231u);
    // Strictly increasing: sorted, and no name twice.
    const auto outOfOrder =
        std::ranges::adjacent_find(entries, std::ranges::greater_equal{}, &entry::name);
    // The name is streamed only on failure, when the iterator points at an entry and not at the
    // end.
    EXPECT_EQ(outOfOrder, std::end(entries)) << outOfOrder->name;

    std::size_t legacy = 0;
    for (const entry& e : entries) {
        EXPECT_FALSE(e.name.empty());
        EXPECT_FALSE(e.text.empty()) << e.name;
        if (e.name.ends_with(';')) continue;
        ++legacy;
        // A legacy name also exists with ";" and stands for the same text.
        const std::string withSemicolon = std::string(e.name) + ";";
        // The binary search relies on the order checked above.
        const auto full = std::ranges::lower_bound(entries, withSemicolon, {}, &entry::name);
        // Fatal, because the next lines dereference the iterator.
        ASSERT_NE(full, std::end(entries)) << e.name;
        EXPECT_EQ(full->name, withSemicolon);
        EXPECT_EQ(full->text, e.text) << e.name;
    }
    EXPECT_EQ(legacy, 106u);
}

}  // namespace
