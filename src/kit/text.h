#pragma once
// Fonts, measuring and painting of text, with a cache of laid-out paragraphs.
#include <QFont>
#include <QImage>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kit/color.h"
#include "kit/geometry.h"

class QPainter;

namespace kit {

// The font family list for user interface text: a CJK family first, since Qt otherwise picks a
// fallback per glyph and loses the bold weights of Chinese text.
QStringList uiFontFamilies();
QFont uiFont(float px, int weight);
// Begins loading the interface fonts on the painting thread (the font configuration, and the faces of
// the regular and the semibold weight), so that the first frame finds them ready; returns at once.
void beginLoadingFonts();

class TextCache {
public:
    TextCache();
    float naturalWidth(std::string_view text, float px, int weight);
    float lineHeight(float px, int weight);
    // Height of the text wrapped at `width`, breaking at word boundaries and anywhere inside a word that
    // does not fit.
    float wrappedHeight(std::string_view text, float px, int weight, float width);
    // The text cut to `width` with an ellipsis at the end; the text itself when it fits.
    std::string elide(std::string_view text, float px, int weight, float width);
    // `centred` puts each line in the middle of `r` instead of at its left edge.
    void paint(QPainter& p, Rect r, std::string_view text, float px, int weight, bool singleLine, Color c,
               bool centred = false);
    void endFrame();  // drops entries unused for a while
    std::size_t size() const { return entries_.size(); }
    double hitRate() const { return lookups_ ? double(hits_) / double(lookups_) : 0; }

private:
    struct Entry {
        float width = 0, height = 0;
        std::unique_ptr<QTextLayout> layout;  // wrapped text only
        std::string elided;
        int lastUsed = 0;
    };
    Entry& lookup(std::string_view text, float px, int weight, float width, char mode);
    void measure(Entry& e, std::string_view text, float px, int weight, float width, char mode);
    QImage device_;  // fixed 96-dpi paint device, so measuring and painting agree
    std::unordered_map<std::string, Entry> entries_;
    std::string key_;
    int frame_ = 0;
    std::size_t hits_ = 0, lookups_ = 0;
};

}  // namespace kit
