#include "kit/assets.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QXmlStreamReader>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "kit/assets_data.h"

namespace kit {

namespace {
constexpr double maxPixels = 16e6;
std::atomic<Id> nextImageId{1};

bool looksLikeSvg(std::string_view bytes) {
    const auto head = bytes.substr(0, 1024);
    return head.find("<svg") != std::string_view::npos ||
           (head.find("<?xml") != std::string_view::npos && bytes.find("<svg") != std::string_view::npos);
}
}  // namespace

Size Image::size() const {
    return data_ ? data_->size : Size{};
}
bool Image::isSvg() const {
    return data_ && data_->svg;
}
Id Image::id() const {
    return data_ ? data_->id : 0;
}
std::size_t Image::bytes() const {
    if (!data_) return 0;
    return data_->svg ? data_->svgBytes : static_cast<std::size_t>(data_->bitmap.sizeInBytes());
}

namespace {

// The bitmap format its first bytes name. Told the format, Qt goes straight to its reader; otherwise it
// asks every image plugin whether it can read the data, loading several of them (and their libraries).
QByteArray formatOf(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return "png";
    if (b.starts_with("\xff\xd8\xff")) return "jpeg";
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "gif";
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
    return {};
}

// The size a picture of `natural` size is decoded at: within `maxSide` on its long side and `maxPixels`
// in all, never enlarged. The readers of PNG, JPEG and WebP scale while they read, so the full picture
// is never held.
QSize decodedSize(QSize natural, int maxSide) {
    const double w = natural.width(), h = natural.height();
    const double k = std::min({1.0, maxSide / std::max(w, h), std::sqrt(maxPixels / (w * h))});
    if (k >= 1) return natural;
    return {std::max(1, static_cast<int>(w * k)), std::max(1, static_cast<int>(h * k))};
}

}  // namespace

std::expected<Image, std::string> decodeImage(std::span<const std::byte> bytes, int maxSide) {
    return decodeImage(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), maxSide);
}

std::expected<Image, std::string> decodeImage(std::string_view bytes, int maxSide) {
    auto d = std::make_shared<Image::Data>();
    d->id = nextImageId.fetch_add(1);
    const QByteArray raw = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (looksLikeSvg(bytes)) {
        // The SVG renderer only says whether it could read the document; the XML reader says why not.
        QXmlStreamReader xml(raw);
        while (!xml.atEnd()) xml.readNext();
        if (xml.hasError())
            return std::unexpected("invalid SVG document: " + xml.errorString().toStdString() + " at line " +
                                   std::to_string(xml.lineNumber()) + ", column " + std::to_string(xml.columnNumber()));
        d->svg = std::make_unique<QSvgRenderer>(raw);
        d->svgBytes = bytes.size();
        if (!d->svg->isValid()) return std::unexpected(std::string("invalid SVG document"));
        const QRectF box = d->svg->viewBoxF();
        d->size = box.isEmpty() ? Size{static_cast<float>(d->svg->defaultSize().width()),
                                       static_cast<float>(d->svg->defaultSize().height())}
                                : Size{static_cast<float>(box.width()), static_cast<float>(box.height())};
        if (QCoreApplication* app = QCoreApplication::instance()) d->svg->moveToThread(app->thread());
        return Image(std::move(d));
    }
    QByteArray copy(raw);  // QImageReader may read after this call returns
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = formatOf(bytes);
    QImageReader reader(&buffer, format);
    // Told the format, the reader must not fall back to asking every plugin (it does so even for a
    // format it reads itself, such as PNG).
    reader.setDecideFormatFromContent(format.isEmpty());
    reader.setAutoDetectImageFormat(format.isEmpty());
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    if (natural.isValid() && decodedSize(natural, maxSide) != natural)
        reader.setScaledSize(decodedSize(natural, maxSide));
    QImage img = reader.read();
    if (img.isNull()) return std::unexpected("cannot decode image: " + reader.errorString().toStdString());
    d->bitmap = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    d->size = {static_cast<float>(d->bitmap.width()), static_cast<float>(d->bitmap.height())};
    return Image(std::move(d));
}

}  // namespace kit
