/*
 * Measures, shortens, wraps and paints text with Qt fonts, keeping the results in a cache across
 * frames. Each query goes through lookup, which keys an entry by text, size, weight, width and
 * mode, and on a miss has measure fill it on the painting thread. Painting fetches the same
 * entries, so text is drawn from the results that sized it when the widths agree. endFrame
 * advances the frame counter that ages entries, and has to run once per frame for the cache to
 * shrink.
 */
#include "kit/text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <cmath>
#include <cstring>

#include "kit/painting_thread.h"

namespace kit {

QStringList uiFontFamilies() {
#if defined(_WIN32)
    return {"Microsoft YaHei UI", "Segoe UI"};
#elif defined(__APPLE__)
    return {"PingFang SC", ".AppleSystemUIFont"};
#else
    return {"Noto Sans CJK SC", "WenQuanYi Micro Hei", "Noto Sans"};
#endif
}

QFont uiFont(float px, int weight) {
    QFont f;
    f.setFamilies(uiFontFamilies());
    // setPixelSize takes whole numbers only, so a fractional size goes in as points: 13.5 px
    // becomes 10.125 pt, which at 96 dpi is 13.5 px again.
    if (px == std::floor(px))
        f.setPixelSize(static_cast<int>(px));
    else
        f.setPointSizeF(px * 0.75);  // against the 96-dpi paint device
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The measured width is thrown away; the call matters for the font loading it causes, ahead of the
// first real text.
void beginLoadingFonts() {
    beginOnPaintingThread([] {
        // Chinese and Latin letters, as on the first screens: shaping them loads each face they need.
        const QString sample = QStringLiteral("正在查找本机 Axure 预览…");
        QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
        device.setDotsPerMeterX(3780);  // 96 dpi, as the frames
        device.setDotsPerMeterY(3780);
        for (int weight : {400, 600}) QFontMetricsF(uiFont(13, weight), &device).horizontalAdvance(sample);
    });
}

namespace {
// Counted in frames: an unused entry goes at the first sweep more than 120 frames after its last
// use, so after 121 to 180.
constexpr int sweepEvery = 60, keepFor = 120;
constexpr std::size_t maxEntries = 4096;
// Rounds up to a quarter pixel, 100.1 to 100.25, so heights never cut the text and nearly equal
// widths share an entry.
float quarter(float v) {
    return std::ceil(v * 4) / 4;
}
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

TextCache::TextCache() : device_(1, 1, QImage::Format_ARGB32_Premultiplied) {
    device_.setDotsPerMeterX(3780);  // 96 dpi
    device_.setDotsPerMeterY(3780);
}

// The part after the text always has 14 bytes: a zero, the mode and three 4-byte values. Different
// queries therefore cannot produce the same key, even if the text contains a zero byte.
TextCache::Entry& TextCache::lookup(std::string_view text, float px, int weight, float width, char mode) {
    key_.assign(text);
    key_.push_back('\0');
    key_.push_back(mode);
    char buf[12];
    std::memcpy(buf, &px, 4);
    std::memcpy(buf + 4, &weight, 4);
    std::memcpy(buf + 8, &width, 4);
    key_.append(buf, sizeof buf);
    ++lookups_;
    auto [it, inserted] = entries_.try_emplace(key_);
    if (!inserted) ++hits_;
    // Stamped on hits and misses alike, as endFrame drops entries by this value.
    it->second.lastUsed = frame_;
    if (!inserted) return it->second;
    Entry& e = it->second;
    // measured with the fonts that paint it, whichever thread asks
    onPaintingThread([&] { measure(e, text, px, weight, width, mode); });
    return e;
}

// The mode decides which fields are filled: 'n' gives width and height, 'e' also the shortened
// text, and 'w' a layout that paint draws. Reading a field of another mode finds it unset.
void TextCache::measure(Entry& e, std::string_view text, float px, int weight, float width, char mode) {
    const QFont font = uiFont(px, weight);
    QFontMetricsF fm(font, &device_);
    const QString s = qs(text);
    if (mode == 'n') {
        e.width = static_cast<float>(fm.horizontalAdvance(s));
        e.height = quarter(static_cast<float>(fm.height()));
    } else if (mode == 'e') {
        const QString el = fm.horizontalAdvance(s) <= width ? s : fm.elidedText(s, Qt::ElideRight, width);
        e.elided = el.toStdString();
        e.width = static_cast<float>(fm.horizontalAdvance(el));
        e.height = quarter(static_cast<float>(fm.height()));
    } else {
        e.layout = std::make_unique<QTextLayout>(s, font, &device_);
        QTextOption opt;
        // Breaks between words, and inside a word only when it does not fit a line by itself.
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        e.layout->setTextOption(opt);
        e.layout->setCacheEnabled(true);
        e.layout->beginLayout();
        qreal y = 0, widest = 0;
        for (QTextLine line = e.layout->createLine(); line.isValid(); line = e.layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            widest = std::max(widest, line.naturalTextWidth());
        }
        e.layout->endLayout();
        e.width = static_cast<float>(widest);
        e.height = quarter(static_cast<float>(y > 0 ? y : fm.height()));
    }
}

// The width is not used in mode 'n', so a fixed 0 lets one entry serve every caller.
float TextCache::naturalWidth(std::string_view text, float px, int weight) {
    return lookup(text, px, weight, 0, 'n').width;
}

// Empty text still has the font's height, giving one entry per size and weight.
float TextCache::lineHeight(float px, int weight) {
    return lookup({}, px, weight, 0, 'n').height;
}

float TextCache::wrappedHeight(std::string_view text, float px, int weight, float width) {
    return lookup(text, px, weight, quarter(width), 'w').height;
}

std::string TextCache::elide(std::string_view text, float px, int weight, float width) {
    return lookup(text, px, weight, quarter(width), 'e').elided;
}

void TextCache::paint(QPainter& p, Rect r, std::string_view text, float px, int weight, bool singleLine, Color c,
                      bool centred) {
    p.setPen(QColor(c.r, c.g, c.b, c.a));
    if (singleLine) {
        const QFont font = uiFont(px, weight);
        QFontMetricsF fm(font, &device_);
        p.setFont(font);
        const Entry& e = lookup(text, px, weight, quarter(r.w), 'e');
        const float x = centred ? r.x + std::max(0.f, (r.w - e.width) / 2) : r.x;
        // drawText expects the baseline: in a height of 24, a font height of 18 with an ascent of
        // 14 puts it at 3 + 14 = 17 below the top.
        p.drawText(QPointF(x, r.y + (r.h - fm.height()) / 2 + fm.ascent()), qs(e.elided));
        return;
    }
    Entry& e = lookup(text, px, weight, quarter(r.w), 'w');
    if (!centred) {
        e.layout->draw(&p, QPointF(r.x, r.y));
        return;
    }
    for (int i = 0; i < e.layout->lineCount(); ++i) {
        const QTextLine line = e.layout->lineAt(i);
        // Each line carries its own vertical position from measure, so only x changes: a line of
        // 140 in 200 moves right by 30.
        line.draw(&p, QPointF(r.x + std::max(0.0, (r.w - line.naturalTextWidth()) / 2), r.y));
    }
}

void TextCache::endFrame() {
    ++frame_;
    // Past the limit everything is dropped at once, including entries still in use, which are
    // measured again when next asked for.
    if (entries_.size() > maxEntries) {
        entries_.clear();
        return;
    }
    if (frame_ % sweepEvery != 0) return;
    std::erase_if(entries_, [&](const auto& kv) { return frame_ - kv.second.lastUsed > keepFor; });
}

}  // namespace kit
