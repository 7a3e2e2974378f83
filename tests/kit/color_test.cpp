// Colours: hexadecimal notation, alpha helpers, Oklab mixing with premultiplied alpha, and the default themes.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kit/color.h"
#include "kit/theme.h"

namespace kit {
// Readable failure messages: rgba(r, g, b, a).
void PrintTo(const Color& c, std::ostream* os) {
    *os << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
}  // namespace kit

namespace {

using kit::Color;

// ---- hexadecimal notation ----

// kit::hex runs at compile time; these are checked by the compiler.
static_assert(kit::hex("#2F6BFF") == Color::rgba(0x2F, 0x6B, 0xFF));
// The hash is optional and letter case does not matter, so this must yield the same three bytes as
// the line above.
static_assert(kit::hex("2f6bff") == Color::rgba(0x2F, 0x6B, 0xFF));
static_assert(kit::hex("#000000") == Color::rgba(0, 0, 0, 255));
static_assert(kit::hex("#aBcDeF").a == 255);

// One accepted spelling and the colour it must parse to.
struct HexCase {
    std::string_view text;
    Color want;
};

TEST(ParseHex, AcceptsSixDigitsWithOrWithoutHashInEitherCase) {
    const std::vector<HexCase> cases{
        {"#2F6BFF", Color::rgba(0x2F, 0x6B, 0xFF)}, {"2F6BFF", Color::rgba(0x2F, 0x6B, 0xFF)},
        {"#2f6bff", Color::rgba(0x2F, 0x6B, 0xFF)}, {"2f6bff", Color::rgba(0x2F, 0x6B, 0xFF)},
        {"#aBcDeF", Color::rgba(0xAB, 0xCD, 0xEF)}, {"#000000", Color::rgba(0, 0, 0)},
        {"#ffffff", Color::rgba(255, 255, 255)},    {"#09afAF", Color::rgba(0x09, 0xAF, 0xAF)},
    };
    for (const auto& c : cases) {
        const auto got = kit::parseHex(c.text);
        // Dereferencing an empty optional is undefined, so ASSERT leaves the test here before *got
        // is read.
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.want) << c.text;
        EXPECT_EQ(int(got->a), 255) << c.text << ": the notation has no alpha, the colour is opaque";
    }
}

TEST(ParseHex, RejectsWrongLengthsAndNonHexDigits) {
    // Several entries have the accepted length and fail only on a character: "12 456" has six
    // characters, and "#-12345" has seven with a sign where a digit belongs. The last entry passes
    // its length explicitly, because a string_view built from the bare literal would stop at the
    // NUL and never show it to the parser.
    const std::vector<std::string_view> bad{
        "",
        "#",
        "#fff",
        "fff",
        "#fffff",
        "#1234567",
        "12345678",
        "#ffffffff",
        "##ffffff",
        "#12345g",
        "#g23456",
        "12 456",
        " #123456",
        "#123456 ",
        "0x123456",
        "#-12345",
        "#12345\n",
        "ff ff ff",
        "#１２３４５６",  // full-width digits
        std::string_view("#12345\0", 7),
    };
    // The quotes in the message make leading and trailing blanks visible when a case fails.
    for (std::string_view s : bad) EXPECT_FALSE(kit::parseHex(s).has_value()) << '"' << s << '"';
}

TEST(ColorHex, FormatsSixDigitsAndRoundTrips) {
    const std::vector<Color> colors{
        Color::rgba(0, 0, 0),          Color::rgba(255, 255, 255),
        Color::rgba(0x2F, 0x6B, 0xFF), Color::rgba(1, 16, 254),
        Color::rgba(0xA0, 0x0A, 0x5F), Color::rgba(12, 34, 56, 0)};  // alpha is left out of the text
    // The text carries no alpha, so parsing it back gives an opaque colour. The comparison is
    // therefore with c.withAlpha(255), which matters for the last colour, whose alpha is 0.
    for (const Color c : colors) {
        const std::string s = c.hex();
        ASSERT_EQ(s.size(), 7u) << s;
        EXPECT_EQ(s[0], '#') << s;
        // isxdigit is undefined for negative values other than EOF, and plain char may be signed,
        // hence the cast.
        for (char ch : s.substr(1)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(ch))) << s;
        const auto back = kit::parseHex(s);
        ASSERT_TRUE(back.has_value()) << s;
        EXPECT_EQ(*back, c.withAlpha(255)) << s;
    }
    // The text must be "#0F00F0". Without padding the digits would shrink to "F0F0", which is too
    // short to parse, and an empty optional compares unequal to the colour.
    EXPECT_EQ(kit::parseHex(Color::rgba(0x0F, 0x00, 0xF0).hex()), Color::rgba(0x0F, 0x00, 0xF0))
        << "single-digit values keep their leading zero";
}

// ---- alpha ----

TEST(ColorAlpha, RgbaClampsEveryChannel) {
    // The expected value is brace-initialised rather than built with rgba, so the clamping under
    // test cannot hide a mistake on both sides.
    EXPECT_EQ(Color::rgba(-5, 300, 128, 999), (Color{0, 255, 128, 255}));
    EXPECT_EQ(Color::rgba(1, 2, 3).a, 255);
}

TEST(ColorAlpha, WithAlphaReplacesOnlyAlphaAndClamps) {
    const Color c = Color::rgba(10, 20, 30, 40);
    EXPECT_EQ(c.withAlpha(200), Color::rgba(10, 20, 30, 200));
    EXPECT_EQ(c.withAlpha(0), Color::rgba(10, 20, 30, 0));
    // One step outside the range on either side: plain narrowing to eight bits would turn -1 into
    // 255 and 256 into 0, the opposite of clamping.
    EXPECT_EQ(c.withAlpha(-1), Color::rgba(10, 20, 30, 0));
    EXPECT_EQ(c.withAlpha(256), Color::rgba(10, 20, 30, 255));
    static_assert(Color::rgba(1, 2, 3, 4).withAlpha(99) == Color::rgba(1, 2, 3, 99));
}

TEST(ColorAlpha, ScaleAlphaRoundsToNearestAndClamps) {
    struct Case {
        int a;
        float k;
        int want;
    };
    // The expected alpha is a × k rounded to the nearest integer, with halves going up: 3 × 0.5 =
    // 1.5 gives 2, while 100 × 0.333 = 33.3 gives 33. For 1e10 the product is beyond the range of
    // int, so the clamp has to come before the conversion, which is undefined for such values.
    // Infinity is paired with a non-zero alpha, because zero times infinity is NaN.
    const std::vector<Case> cases{
        {255, 1.f, 255},   {255, 0.f, 0},    {255, .5f, 128},  // 127.5 rounds away from zero
        {3, .5f, 2},       {1, .5f, 1},      {1, .49f, 0},
        {200, .25f, 50},   {100, .333f, 33}, {101, .5f, 51},
        {10, .04f, 0},     {10, .06f, 1},    {0, 10.f, 0},
        {200, 2.f, 255},   {128, 1.5f, 192}, {255, 1e6f, 255},
        {255, 1e10f, 255},  // far above: still 255
        {255, -.5f, 0},    {255, -1e10f, 0}, {255, std::numeric_limits<float>::infinity(), 255},
    };
    for (const auto& c : cases) {
        const Color in = Color::rgba(7, 8, 9, c.a);
        const Color out = in.scaleAlpha(c.k);
        EXPECT_EQ(int(out.a), c.want) << "a=" << c.a << " k=" << c.k;
        // Putting the old alpha back lets one comparison cover red, green and blue.
        EXPECT_EQ(out.withAlpha(in.a), in) << "colour channels must not change";
    }
}

// ---- mix ----

TEST(ColorMix, WhiteAndBlackMeetAtOklabMidGrey) {
    // Halfway in Oklab is lightness 0.5. Its cube is linear light 0.125, which sRGB encodes as
    // about 0.389, and 0.389 × 255 is about 99, or 0x63. Averaging the sRGB bytes would give about
    // 128 instead.
    const Color got = kit::mix(kit::hex("#FFFFFF"), kit::hex("#000000"), .5f);
    EXPECT_EQ(got, kit::hex("#636363")) << "got " << got.hex();
}

TEST(ColorMix, GreyRampIsNeutralAndMonotonic) {
    // Starts above the largest channel value, so the strict comparison also holds for the first
    // step, where white gives 255.
    int prev = 256;
    for (int i = 0; i <= 20; ++i) {
        const Color c = kit::mix(kit::hex("#FFFFFF"), kit::hex("#000000"), static_cast<float>(i) / 20);
        EXPECT_EQ(c.r, c.g) << i;
        EXPECT_EQ(c.g, c.b) << i;
        EXPECT_EQ(c.a, 255) << i;
        EXPECT_LE(c.r, prev) << "the ramp never lightens, i=" << i;
        // Lightness 0.1 at i = 18 still encodes to about 3. At i = 19 it is 0.05, which encodes to
        // about 0.4 and rounds to 0, so the last step has no darker value left to reach.
        if (i <= 18) {
            EXPECT_LT(c.r, prev) << "and darkens at every step until it reaches black, i=" << i;
        }
        prev = c.r;
    }
    EXPECT_EQ(prev, 0);
}

TEST(ColorMix, InvisibleColourDoesNotTint) {
    // Premultiplying by alpha 0 removes the red entirely, leaving pure blue. Alpha itself is mixed
    // linearly: 127.5 rounds to 128.
    EXPECT_EQ(kit::mix(Color::rgba(255, 0, 0, 0), Color::rgba(0, 0, 255, 255), .5f), Color::rgba(0, 0, 255, 128));
    // The same from the other side, and at other amounts: only alpha moves.
    struct Case {
        Color from, to;
        float t;
        Color want;
    };
    const Color green = Color::rgba(0x22, 0xAA, 0x44), clearWhite = Color::rgba(255, 255, 255, 0);
    // The alphas follow the visible end's share: 0.25 × 255 = 63.75 gives 64, and 0.75 × 255 =
    // 191.25 gives 191.
    const std::vector<Case> cases{
        {Color::rgba(0, 0, 255, 255), Color::rgba(255, 0, 0, 0), .5f, Color::rgba(0, 0, 255, 128)},
        {clearWhite, green, .25f, green.withAlpha(64)},
        {green, clearWhite, .25f, green.withAlpha(191)},
        {clearWhite, green, .75f, green.withAlpha(191)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit::mix(c.from, c.to, c.t), c.want)
            << "t=" << c.t << " from " << c.from.hex() << " to " << c.to.hex();
}

TEST(ColorMix, TranslucentEndPullsLessThanOpaqueOne) {
    // Premultiplied: a faint black moves white less than an opaque black does.
    const Color opaque = kit::mix(kit::hex("#FFFFFF"), kit::hex("#000000"), .5f);
    // Alpha 51 is 0.2, so the mixed alpha is (1 + 0.2) / 2 = 0.6, or 153. White then holds 0.5 /
    // 0.6 of the weight, for a lightness of about 0.83 against 0.5 in the opaque mix.
    const Color faint = kit::mix(kit::hex("#FFFFFF"), Color::rgba(0, 0, 0, 51), .5f);
    EXPECT_EQ(faint.a, 153);
    EXPECT_GT(faint.r, opaque.r);
    EXPECT_EQ(faint.r, faint.g);
    EXPECT_EQ(faint.g, faint.b);
}

TEST(ColorMix, EndpointsAreExactAndAmountIsClamped) {
    // Includes ends with alpha as low as 1, where premultiplying and dividing back is most
    // sensitive to rounding, yet the endpoints must come back bit for bit.
    const std::vector<std::pair<Color, Color>> pairs{
        {kit::hex("#FFFFFF"), kit::hex("#000000")},
        {kit::hex("#FF0000"), kit::hex("#0000FF")},
        {kit::hex("#2F6BFF"), kit::hex("#F5F6F8")},
        {Color::rgba(0x12, 0x34, 0x56, 200), Color::rgba(0xFE, 0xDC, 0xBA, 30)},
        {Color::rgba(0, 255, 0, 1), Color::rgba(255, 0, 255, 254)},
        {kit::hex("#1B1D22"), kit::hex("#4C82FF")},
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a.hex() + " -> " + b.hex());
        EXPECT_EQ(kit::mix(a, b, 0.f), a);
        EXPECT_EQ(kit::mix(a, b, 1.f), b);
        EXPECT_EQ(kit::mix(a, b, -0.5f), a);
        // The amount has to be clamped before it is used as a weight: with an infinite one, the
        // two weighted terms can cancel into NaN.
        EXPECT_EQ(kit::mix(a, b, -inf), a);
        EXPECT_EQ(kit::mix(a, b, 1.5f), b);
        EXPECT_EQ(kit::mix(a, b, 100.f), b);
        EXPECT_EQ(kit::mix(a, b, inf), b);
        EXPECT_EQ(kit::mix(a, a, .37f), a) << "mixing a colour with itself keeps it";
    }
}

TEST(ColorMix, BothTransparentGivesTransparent) {
    const std::vector<std::pair<Color, Color>> pairs{
        {Color::rgba(255, 0, 0, 0), Color::rgba(0, 255, 0, 0)},
        {Color::rgba(255, 255, 255, 0), Color::rgba(0, 0, 0, 0)},
        {Color{}, Color{}},
    };
    for (const auto& [a, b] : pairs)
        for (float t : {0.f, .3f, .5f, 1.f}) {
            const Color got = kit::mix(a, b, t);
            EXPECT_EQ(got.a, 0) << "t=" << t;
            // Here the endpoint rule gives way: even at 0 and 1 the hidden channels of the inputs
            // are dropped and the result is Color{}. With a mixed alpha of 0 there is nothing to
            // divide the premultiplied channels by.
            EXPECT_EQ(got, Color{}) << "t=" << t;
        }
}

// ---- themes ----

TEST(Theme, LightAndDarkDefaults) {
    const kit::Theme light = kit::lightTheme(), dark = kit::darkTheme();
    EXPECT_FALSE(light.dark);
    EXPECT_TRUE(dark.dark);
    // This inequality gives the next two checks their force, since a defaultTheme that ignored its
    // argument could not satisfy both.
    EXPECT_FALSE(light == dark);
    EXPECT_EQ(kit::defaultTheme(kit::Appearance::Light), light);
    EXPECT_EQ(kit::defaultTheme(kit::Appearance::Dark), dark);
    // Text must stand out from the background in both.
    EXPECT_LT(light.text.r, light.background.r);
    // Both backgrounds are near-grey, so the red channel alone serves as a measure of brightness.
    EXPECT_GT(dark.text.r, dark.background.r);
    EXPECT_EQ(light.background, kit::hex("#F5F6F8"));
    EXPECT_EQ(dark.background, kit::hex("#1B1D22"));
    for (const kit::Theme& t : {light, dark}) {
        EXPECT_EQ(t.fontSize, 13);
        EXPECT_EQ(t.spacing, 8);
        EXPECT_EQ(t.radius, 6);
    }
}

}  // namespace
