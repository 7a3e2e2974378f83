#pragma once
// Decoded images: bitmaps (PNG, JPEG, GIF, BMP, WebP) and SVG documents.
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "kit/geometry.h"

class QImage;
class QSvgRenderer;

namespace kit {

class Image {
public:
    Image() = default;
    Size size() const;  // intrinsic logical size (an SVG's view box)
    bool isSvg() const;
    bool empty() const { return !data_; }
    Id id() const;
    std::size_t bytes() const;  // memory held: a bitmap's pixels, an SVG's document

    struct Data;
    explicit Image(std::shared_ptr<const Data> d) : data_(std::move(d)) {}
    const Data* data() const { return data_.get(); }

private:
    std::shared_ptr<const Data> data_;
};

// Decodes on any thread. Bitmaps are turned upright by their EXIF orientation and scaled down while
// decoding, so that their long side is at most `maxSide` pixels and they hold at most 16 million
// pixels; a caller that knows where the picture is shown passes that size (in device pixels) and keeps
// no more than it draws. The error text is for developers (the kit has no user-facing texts).
inline constexpr int defaultMaxSide = 8192;
std::expected<Image, std::string> decodeImage(std::span<const std::byte> bytes, int maxSide = defaultMaxSide);
std::expected<Image, std::string> decodeImage(std::string_view bytes, int maxSide = defaultMaxSide);

}  // namespace kit
