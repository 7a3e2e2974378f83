#pragma once
// Bitmaps the renderer reuses between frames: blurred shadows and tinted icons.
#include <QImage>
#include <cstdint>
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
// A cache key of the exact bytes of each value (floats, ids, colours), so that no two inputs share one.
template <class... T>
std::string cacheKey(const T&... values) {
    std::string k;
    k.reserve((sizeof(T) + ...));
    (k.append(reinterpret_cast<const char*>(&values), sizeof(T)), ...);
    return k;
}

// Three box blurs, in place: an 8-bit alpha image, or a premultiplied 32-bit one channel by channel.
void boxBlur(QImage& img, int radius);

// A glass element's material as last painted: what lay beneath it (device pixels of the frame at
// `dev`), and the blurred backdrop with the fill and edge light over it, clipped to its shape. While
// the pixels beneath and the look stay the same, the element is one blit.
struct GlassEntry {
    QRect dev;
    std::string look;  // shape, transform, style, tint and theme colours
    QImage beneath, material;
    bool used = false;  // painted in this frame
};

struct PaintCaches {
    ImageCache shadows{128};
    ImageCache icons{256};
    std::unordered_map<std::uint64_t, GlassEntry> glass;  // by element id
};
}  // namespace kit
