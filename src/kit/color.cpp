/*
 * Writes a colour as text and blends two colours. A blend goes through several spaces: mix takes
 * both ends from 8-bit sRGB to linear light and on to Oklab, interpolates there with each end
 * weighted by its alpha, and fromOklab takes the result back. The helpers work in doubles, so
 * rounding to bytes happens once, at the end.
 */
#include "kit/color.h"

#include <array>

namespace kit {

std::string Color::hex() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s = "#";
    for (std::uint8_t v : {r, g, b}) {
        // The high four bits come first: 47 is 2 * 16 + 15 and gives "2f".
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

namespace {

using Vec3 = std::array<double, 3>;

double toLinear(std::uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint8_t fromLinear(double c) {
    // A blend in Oklab can land slightly outside the sRGB range, so the value is limited before it
    // becomes a byte.
    c = std::clamp(c, 0.0, 1.0);
    const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
}

Vec3 toOklab(Color c) {
    const double r = toLinear(c.r), g = toLinear(c.g), b = toLinear(c.b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Color fromOklab(const Vec3& lab, std::uint8_t alpha) {
    const double l = lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2];
    const double m = lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2];
    const double s = lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2];
    const double l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
    return {fromLinear(4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3),
            fromLinear(-1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3),
            fromLinear(-0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3), alpha};
}

}  // namespace

Color mix(Color from, Color to, float t) {
    t = std::clamp(t, 0.f, 1.f);
    const double a0 = from.a / 255.0, a1 = to.a / 255.0;
    const double alpha = a0 + (a1 - a0) * t;
    // Both ends are transparent here, and the division by alpha below would be 0 / 0.
    if (alpha <= 0) return {};
    const Vec3 p = toOklab(from), q = toOklab(to);
    Vec3 out;
    // Dividing by alpha undoes the weighting. Opaque red mixed halfway to a transparent colour has
    // alpha 0.5 and (p * 1 * 0.5) / 0.5 = p, so it stays red and only fades, to alpha 128.
    for (int i = 0; i < 3; ++i) out[i] = (p[i] * a0 + (q[i] * a1 - p[i] * a0) * t) / alpha;
    return fromOklab(out, static_cast<std::uint8_t>(std::lround(alpha * 255)));
}

}  // namespace kit
