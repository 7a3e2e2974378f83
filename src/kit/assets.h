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

    struct Data;
    explicit Image(std::shared_ptr<const Data> d) : data_(std::move(d)) {}
    const Data* data() const { return data_.get(); }

private:
    std::shared_ptr<const Data> data_;
};

// Decodes on any thread. Bitmaps are turned upright by their EXIF orientation; the long side is capped
// at 8192 pixels. The error text is for developers (the kit has no user-facing texts).
std::expected<Image, std::string> decodeImage(std::span<const std::byte> bytes);
std::expected<Image, std::string> decodeImage(std::string_view bytes);

}  // namespace kit
