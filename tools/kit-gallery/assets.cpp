// The gallery's sample icons and pictures. The gallery is a tool, not a screen of the product: it
// builds its sample bitmap with Qt directly.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>

#include "gallery.h"

namespace gallery {
namespace {

// 24 × 24 line icons; the kit keeps only their alpha and paints them in the text colour.
constexpr std::string_view uploadSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2"
 stroke-linecap="round" stroke-linejoin="round"><path d="M12 15V4"/><path d="M7 9l5-5 5 5"/>
<path d="M4 15v4a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-4"/></svg>)";

constexpr std::string_view folderSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2"
 stroke-linejoin="round"><path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/></svg>)";

constexpr std::string_view linkSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2"
 stroke-linecap="round" stroke-linejoin="round"><path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/>
<path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/></svg>)";

// A colour illustration: drawn as it is, not tinted.
constexpr std::string_view sceneSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 40"><rect width="64" height="40" fill="#bfe3ff"/>
<circle cx="50" cy="11" r="6" fill="#ffb224"/><path d="M0 40L18 18l12 13 9-8 25 17z" fill="#30a46c"/>
<path d="M0 40l18-22 6 7-14 15z" fill="#12a594"/></svg>)";

kit::Image decodeOrEmpty(std::string_view bytes, const char* what) {
    auto img = kit::decodeImage(bytes);
    if (!img) {
        std::fprintf(stderr, "kit-gallery: %s: %s\n", what, img.error().c_str());
        return {};
    }
    return *img;
}

// A small bitmap made in memory and encoded as PNG, so the sample goes through the same decoder as a
// file would. 128 × 80 pixels, shown at 64 × 40 logical px (sharp at a device pixel ratio of 2).
kit::Image makeBitmap() {
    QImage img(128, 80, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 128, 80);
        g.setColorAt(0, QColor(0x75, 0x60, 0xf5));
        g.setColorAt(1, QColor(0xd6, 0x40, 0x9f));
        p.fillRect(img.rect(), g);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawEllipse(QPointF(30, 58), 34, 34);
        p.setBrush(QColor(255, 178, 36));
        p.drawEllipse(QPointF(98, 24), 12, 12);
        p.setPen(QPen(QColor(255, 255, 255, 200), 4));
        for (int x = 8; x < 128; x += 16) p.drawLine(x, 76, x + 8, 68);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return decodeOrEmpty(std::string_view(png.constData(), static_cast<std::size_t>(png.size())), "bitmap");
}

}  // namespace

Assets loadAssets() {
    return {.upload = decodeOrEmpty(uploadSvg, "upload icon"),
            .folder = decodeOrEmpty(folderSvg, "folder icon"),
            .link = decodeOrEmpty(linkSvg, "link icon"),
            .scene = decodeOrEmpty(sceneSvg, "scene image"),
            .bitmap = makeBitmap()};
}

}  // namespace gallery
