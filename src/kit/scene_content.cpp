// Each kind's own content: text, icons, images, avatars and the built-in controls.
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextBoundaryFinder>
#include <cmath>

#include "kit/app.h"
#include "kit/assets_data.h"
#include "kit/paint.h"
#include "kit/paint_cache.h"
#include "kit/qt_color.h"
#include "kit/qt_shapes.h"
#include "kit/scene.h"
#include "kit/text.h"
#include "kit/window.h"

namespace kit {

namespace {

// Indexed by a hash of the name modulo 8, so the array length and that modulus must change
// together, and reordering entries recolours existing avatars.
constexpr Color avatarColors[8] = {hex("#7560f5"), hex("#e5484d"), hex("#f76b15"), hex("#ffb224"),
                                   hex("#30a46c"), hex("#12a594"), hex("#0090ff"), hex("#d6409f")};

// Takes the first grapheme of each word, in upper case, until two UTF-16 units are collected: "ada
// lovelace" gives "AL" and "ada" gives "A". A first grapheme that already fills two units, as many
// emoji do, stands alone. A blank name gives an empty string.
std::string initials(std::string_view name) {
    const QString s = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).simplified();
    QString out;
    for (const QString& word : s.split(' ', Qt::SkipEmptyParts)) {
        QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, word);
        // Works by grapheme so that a letter keeps its combining marks. The finder returns -1 when
        // there is no further boundary, and then one code unit is taken.
        const qsizetype end = f.toNextBoundary();
        out += word.left(end > 0 ? end : 1).toUpper();
        if (out.size() >= 2 || f.position() < 0) break;
        if (out.size() >= 2) break;
    }
    return out.left(4).toStdString();
}

}  // namespace

// Coordinates are logical pixels. Padding is stored top, right, bottom, left, and padding larger
// than the element leaves an empty content box, not a negative one. A case that sets a clip must
// save and restore the painter, since the caller goes on using it.
void Scene::paintContent(QPainter& qp, Node& n) {
    const Theme& t = window_.theme();
    const Rect r = n.rect();
    const Rect content{r.x + n.pad[3], r.y + n.pad[0], std::max(0.f, r.w - n.pad[1] - n.pad[3]),
                       std::max(0.f, r.h - n.pad[0] - n.pad[2])};
    Painter p(qp, dpr_, time_);
    switch (n.kind) {
        case Kind::Text:
            if (!n.text.empty()) {
                text_->paint(qp, content, n.singleLine ? n.visibleText : n.text, n.effFont, n.effWeight, n.singleLine,
                             n.effColor, n.center[0]);
            }
            break;
        case Kind::Button: {
            // The pressed look also needs the pointer to be inside still, so dragging off a held
            // button drops it.
            const bool down = pressedId(n.id), over = hoveredId(n.id) && !n.effDisabled;
            const Corners c{t.radius, t.radius, t.radius, t.radius};
            // The themed surface stands in only for a fully transparent background. A button with
            // its own colour gets no hover or pressed shade here.
            if (!n.background.a) p.fillRect(r, down ? t.surfacePressed : over ? t.surfaceHover : t.surface, c);
            if (n.borderWidth[0] == 0) p.strokeRect(r, 1, t.border, c);
            const float w = text_->naturalWidth(n.visibleText, n.effFont, n.effWeight);
            const float lh = text_->lineHeight(n.effFont, n.effWeight);
            // Centres the label across the content box: 60 wide in 100 starts 20 in. A label that
            // is too wide starts at the left edge and is held to the content width. The extra
            // pixel is slack against rounding. The height is centred in the whole element, so
            // vertical padding does not move the text.
            text_->paint(
                qp,
                {content.x + std::max(0.f, (content.w - w) / 2), r.y + (r.h - lh) / 2, std::min(w, content.w) + 1, lh},
                n.visibleText, n.effFont, n.effWeight, true, n.effColor);
            break;
        }
        case Kind::Icon: {
            if (n.image < 0) break;
            const Image::Data* d = images_[static_cast<std::size_t>(n.image)].data();
            if (!d) break;
            // Rounded up to whole device pixels, so a fractional size is not cut short: 15 logical
            // at a scale of 1.25 is 18.75, giving 19.
            const int dw = static_cast<int>(std::ceil(content.w * dpr_)),
                      dh = static_cast<int>(std::ceil(content.h * dpr_));
            if (dw <= 0 || dh <= 0) break;
            const Color c = n.effColor;
            // The tint is baked into the cached pixels, so the colour belongs in the key;
            // otherwise a recoloured icon would show its old tint.
            const std::string key = cacheKey(d->id, dw, dh, c);
            const QImage* img = caches_->icons.find(key);
            if (!img) {
                QImage mask(dw, dh, QImage::Format_ARGB32_Premultiplied);
                mask.fill(Qt::transparent);
                QPainter mp(&mask);
                mp.setRenderHint(QPainter::Antialiasing);
                if (d->svg)
                    d->svg->render(&mp, QRectF(0, 0, dw, dh));
                else
                    mp.drawImage(QRectF(0, 0, dw, dh), d->bitmap);
                mp.setCompositionMode(QPainter::CompositionMode_SourceIn);  // the glyph takes the text colour
                mp.fillRect(QRectF(0, 0, dw, dh), qc(c));
                mp.end();
                // Set only after drawing, because the rectangles above are in device pixels. From
                // here on the image measures dw / dpr_ logical pixels when drawn.
                mask.setDevicePixelRatio(dpr_);
                img = &caches_->icons.put(key, std::move(mask));
            }
            qp.drawImage(QPointF(content.x, content.y), *img);
            break;
        }
        case Kind::Image: {
            if (n.image < 0) break;
            const Image::Data* d = images_[static_cast<std::size_t>(n.image)].data();
            if (!d) break;
            qp.save();
            // Rounds the whole element, padding included. Intersecting keeps whatever clip the
            // caller already set.
            if (!n.radius.zero()) qp.setClipPath(roundedPath(r, n.radius), Qt::IntersectClip);
            const int dw = static_cast<int>(std::ceil(content.w * dpr_)),
                      dh = static_cast<int>(std::ceil(content.h * dpr_));
            // A colour SVG is rendered once per device size; a bitmap far larger than its place is
            // scaled once. Both copies are kept.
            const bool keep = dw > 0 && dh > 0 && (d->svg || dw * 2 < d->bitmap.width() || dh * 2 < d->bitmap.height());
            // For a place of 100 by 100 device pixels, a bitmap 201 wide gets a scaled copy, while
            // one of 200 by 200 is drawn directly. Either dimension is enough.
            if (keep) {
                const std::string key = cacheKey(d->id, dw, dh);  // no colour: cannot meet a tinted icon's key
                const QImage* copy = caches_->icons.find(key);
                if (!copy) {
                    QImage img;
                    if (d->svg) {
                        img = QImage(dw, dh, QImage::Format_ARGB32_Premultiplied);
                        img.fill(Qt::transparent);
                        QPainter sp(&img);
                        sp.setRenderHint(QPainter::Antialiasing);
                        d->svg->render(&sp, QRectF(0, 0, dw, dh));
                    } else {
                        img = d->bitmap.scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                    }
                    img.setDevicePixelRatio(dpr_);
                    copy = &caches_->icons.put(key, std::move(img));
                }
                qp.drawImage(QPointF(content.x, content.y), *copy);
            } else if (!d->svg) {
                qp.drawImage(qr(content), d->bitmap);
            }
            qp.restore();
            break;
        }
        case Kind::Avatar: {
            const float dia = std::min(r.w, r.h);
            const Rect circle{r.x + (r.w - dia) / 2, r.y + (r.h - dia) / 2, dia, dia};
            const Image::Data* d = n.image >= 0 ? images_[static_cast<std::size_t>(n.image)].data() : nullptr;
            // Without a bitmap, even when the image is an SVG, the avatar falls through to
            // initials.
            if (d && !d->bitmap.isNull()) {
                qp.save();
                QPainterPath clip;
                clip.addEllipse(qr(circle));
                qp.setClipPath(clip, Qt::IntersectClip);
                // the middle square of the photo covers the circle, as CSS object-fit: cover does
                const QSize b = d->bitmap.size();
                // A 300 by 200 photo gives a side of 200, taken from x = 50, y = 0.
                const int side = std::min(b.width(), b.height());
                qp.drawImage(qr(circle), d->bitmap,
                             QRectF((b.width() - side) / 2.0, (b.height() - side) / 2.0, side, side));
                qp.restore();
                break;
            }
            // FNV-1a over the bytes of the name, relying on unsigned wraparound. Unlike std::hash,
            // its result is fixed, so a name keeps its colour between runs and platforms.
            std::uint32_t h = 2166136261u;
            for (unsigned char ch : n.text) h = (h ^ ch) * 16777619u;
            p.fillCircle(circle.center(), dia / 2, avatarColors[h % 8]);
            const std::string ini = initials(n.text);
            const float px = 0.42f * dia;
            const float w = text_->naturalWidth(ini, px, 600), lh = text_->lineHeight(px, 600);
            text_->paint(qp, {circle.x + (dia - w) / 2, circle.y + (dia - lh) / 2, w + 1, lh}, ini, px, 600, true,
                         hex("#ffffff"));
            break;
        }
        case Kind::Spinner: {
            const float s = std::min(content.w, content.h), stroke = std::max(1.5f, s / 8);
            // Inset by half the stroke, because the pen straddles the arc: at s = 24 the stroke is
            // 3 and the box is 21 wide, so the outer edge just meets the square.
            const QRectF box(content.x + (content.w - s) / 2 + stroke / 2, content.y + (content.h - s) / 2 + stroke / 2,
                             s - stroke, s - stroke);
            qp.setPen(QPen(qc(n.effColor), stroke, Qt::SolidLine, Qt::RoundCap));
            qp.setBrush(Qt::NoBrush);
            qp.drawArc(box, spinnerAngle(), 270 * 16);
            break;
        }
        case Kind::Toggle: {
            const ElementState* st = stateOf(n.id);
            // A negative thumb means no position has been recorded yet, so the checked state
            // decides. Values in between move the knob and blend the track colour together.
            const float k = st && st->thumb >= 0 ? st->thumb : (n.checked ? 1.f : 0.f);
            const Rect track{content.x, content.y + (content.h - 18) / 2, 32, 18};
            p.fillRect(track, mix(t.border, t.accent, k), {9, 9, 9, 9});
            // The centre runs from 9 to 23 across the 32 px track, which leaves the knob of radius
            // 7 a 2 px margin at either end.
            p.fillCircle({track.x + 9 + k * 14, track.y + 9}, 7, hex("#ffffff"));
            break;
        }
        case Kind::Checkbox: {
            const Rect box{content.x, content.y + (content.h - 16) / 2, 16, 16};
            if (n.checked) {
                p.fillRect(box, t.accent, {4, 4, 4, 4});
                Path check;
                check.moveTo({box.x + 4, box.y + 8.5f})
                    .lineTo({box.x + 7, box.y + 11.5f})
                    .lineTo({box.x + 12, box.y + 5});
                p.strokePath(check, 1.8f, t.accentText);
            } else {
                p.fillRect(box, t.surface, {4, 4, 4, 4});
                p.strokeRect(box, 1, t.border, {4, 4, 4, 4});
            }
            if (!n.text.empty()) {
                const float lh = text_->lineHeight(n.effFont, n.effWeight);
                text_->paint(qp,
                             {box.right() + 8, content.y + (content.h - lh) / 2,
                              std::max(0.f, content.right() - box.right() - 8), lh},
                             n.text, n.effFont, n.effWeight, true, n.effColor);
            }
            break;
        }
        default:
            break;
    }
}

// Where the spinner's arc starts at this frame's time, in sixteenths of a degree: one turn in 0.8 s.
int Scene::spinnerAngle() const {
    // Reduced motion holds the arc at its starting angle. Keeping only the fraction of a turn
    // keeps the integer below small however long the program runs.
    const double turns = app_.reducedMotion() ? 0 : std::fmod(time_ / 0.8, 1.0);
    // Qt counts positive angles anticlockwise, so the minus sign turns the arc clockwise: 0.2 s is
    // a quarter turn, or -1440.
    return static_cast<int>(-turns * 360 * 16);
}

}  // namespace kit
