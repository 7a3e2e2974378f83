#pragma once
// Bitmaps the renderer reuses between frames: blurred shadows and tinted icons.
#include <QImage>
#include <list>
#include <string>
#include <unordered_map>

namespace kit {

// A small least-recently-used map from a byte key to an image.
class ImageCache {
public:
    explicit ImageCache(std::size_t capacity) : capacity_(capacity) {}
    const QImage* find(const std::string& key);
    const QImage& put(const std::string& key, QImage img);
    void clear() {
        map_.clear();
        order_.clear();
    }

private:
    std::size_t capacity_;
    std::list<std::string> order_;  // most recent first
    std::unordered_map<std::string, std::pair<QImage, std::list<std::string>::iterator>> map_;
};

}  // namespace kit

namespace kit {
// Three box blurs, in place: an 8-bit alpha image, or a premultiplied 32-bit one channel by channel.
void boxBlur(QImage& img, int radius);

struct PaintCaches {
    ImageCache shadows{128};
    ImageCache icons{256};
};
}  // namespace kit
