#pragma once
// What an Image holds; only the kit's painting code looks inside.
#include <QImage>
#include <QSvgRenderer>
#include <memory>

#include "kit/assets.h"

namespace kit {

struct Image::Data {
    Id id = 0;
    Size size;
    QImage bitmap;                      // empty for SVG
    std::unique_ptr<QSvgRenderer> svg;  // lives on the UI thread once decoded
    std::size_t svgBytes = 0;           // the SVG document's length
};

}  // namespace kit
