#pragma once
// 8-bit sRGB colours with straight alpha, hexadecimal notation and Oklab mixing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    static constexpr Color rgba(int r, int g, int b, int a = 255) {
        return {clamp8(r), clamp8(g), clamp8(b), clamp8(a)};
    }
    constexpr Color withAlpha(int alpha) const { return {r, g, b, clamp8(alpha)}; }
    // a' = clamp(round(a·k), 0, 255)
    Color scaleAlpha(float k) const {
        const float v = static_cast<float>(a) * k;  // clamped before rounding; NaN gives 0
        return {r, g, b, static_cast<std::uint8_t>(!(v > 0) ? 0 : v >= 255 ? 255 : std::lround(v))};
    }
    std::string hex() const;  // "#rrggbb", alpha left out
    friend constexpr bool operator==(Color, Color) = default;

private:
    static constexpr std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }
};

namespace detail {
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
constexpr std::optional<Color> parseHexColor(std::string_view s) {
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    if (s.size() != 6) return std::nullopt;
    int v[6]{};
    for (int i = 0; i < 6; ++i)
        if ((v[i] = hexValue(s[i])) < 0) return std::nullopt;
    return Color::rgba(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
}
}  // namespace detail

// "#2f6bff" or "2f6bff": an opaque colour. Anything else does not compile.
consteval Color hex(std::string_view s) {
    const auto c = detail::parseHexColor(s);
    if (!c) throw "kit::hex: expected six hexadecimal digits";
    return *c;
}
// The same grammar at run time.
constexpr std::optional<Color> parseHex(std::string_view s) {
    return detail::parseHexColor(s);
}

// Interpolates in Oklab with premultiplied alpha; t is clamped to [0, 1].
Color mix(Color from, Color to, float t);

}  // namespace kit
