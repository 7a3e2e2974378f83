// The host widget: shows the frame image (a popup inside its shadow), draws the window buttons of a
// frameless main window, and turns Qt's input events into the scene's.
#include "kit/host_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWindow>
#include <cmath>

#include "kit/paint_cache.h"
#include "kit/platform.h"
#include "kit/qt_theme.h"
#include "kit/scene.h"
#include "kit/text.h"
#include "kit/window.h"

namespace kit {

// Turns Qt's events into work on one Scene and shows the image that scene last produced. An event
// of the type registered here runs a pending frame; painting only copies the finished image and
// adds the popup's shadow or the title strip's buttons. Pointer positions are shifted by margin_
// on their way to the scene, so scene coordinates start at the content and not at the shadow,
// while button and resize-edge tests use plain widget coordinates. For a popup, becomePopup() has
// to set margin_ and composited_ before the first resize or paint, because both rely on them.
int HostWidget::frameEventType() {
    static const int type = QEvent::registerEventType();
    return type;
}

HostWidget::HostWidget(Window& w) : window_(w) {
    // Without tracking, Qt sends moves only while a button is held, and hover and the resize
    // cursors would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the widget before a paint, so paintEvent has to cover every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoMouseReplay);
}

namespace {
// A popup's shadow: offset (0, 8), blur 24, black at alpha 40. The window grows by a margin that holds
// it on every side.
constexpr float popupShadowY = 8, popupShadowBlur = 24;
// 24 + 8 = 32 px. Only the lower side needs the full amount, where the offset adds to the blur;
// using it on all sides lets toScene() shift both axes by the same value.
constexpr float popupMargin = popupShadowBlur + popupShadowY;
}  // namespace

// Flags and translucency are settled before winId() creates the native window, since a window's
// ability to be transparent is fixed when it is created. Size comes last because it depends on
// margin_.
void HostWidget::becomePopup(HostWidget& owner) {
    const PopupOptions& o = window_.popup;
    // Qt::Popup takes the input and closes on a press elsewhere. The tooltip type leaves keyboard
    // focus with the owner, so typing there goes on while the popup is open.
    setWindowFlags(o.takesFocus ? Qt::Popup | Qt::FramelessWindowHint
                                : Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    if (!o.takesFocus) setAttribute(Qt::WA_ShowWithoutActivating);
    // Translucent, so that the rounded corners and the shadow show the desktop through; without a
    // compositor that would show black, so the popup is a plain rectangle with a hairline edge.
    PlatformHooks* platform = window_.app().platform();
    // With no platform hooks a compositor is assumed.
    composited_ = !platform || platform->compositing();
    if (composited_) {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    margin_ = o.shadow && composited_ ? popupMargin : 0;
    winId();  // the native window exists now, so that it can name its parent before it is shown
    if (windowHandle() && owner.windowHandle()) windowHandle()->setTransientParent(owner.windowHandle());
    const Size s = window_.scene().size();
    // Rounded up so that a fractional content size is not cut off. Content 200.5 wide with a 32 px
    // margin gives 264.5, so 265; the resize event then makes the scene 201 wide.
    resize(static_cast<int>(std::ceil(s.w + 2 * margin_)), static_cast<int>(std::ceil(s.h + 2 * margin_)));
}

bool HostWidget::event(QEvent* e) {
    if (e->type() == frameEventType()) {
        const float dpr = static_cast<float>(devicePixelRatioF());
        // The scale is brought up to date before the frame runs, so that a window moved to a
        // screen of another density is not drawn at the old one.
        if (dpr != window_.scene().scale()) window_.scene().setScale(dpr);
        // A hidden or minimised window keeps its frame pending until it shows again.
        if (window_.scene().framePending() && window_.onScreen()) {
            window_.scene().runFrame();
            window_.afterFrame();
        }
        return true;
    }
    if (e->type() == QEvent::ToolTip) {  // the nearest element under the pointer that has a tooltip
        const QPoint pos = static_cast<QHelpEvent*>(e)->pos();
        const Scene& s = window_.scene();
        const auto hit = s.hitTest(toScene(pos));
        // Climbs from the hit node to the root, so a tooltip on a container also serves the
        // children that have none. A miss starts at noNode and skips the loop.
        for (std::uint32_t i = hit ? *hit : noNode; i != noNode; i = s.nodes()[i].parent) {
            const Node& n = s.nodes()[i];
            if (n.tooltip.empty()) continue;
            QToolTip::setPalette(themePalette(window_.theme()));
            QToolTip::setFont(uiFont(12, 400));
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(),
                               QString::fromUtf8(n.tooltip.data(), static_cast<qsizetype>(n.tooltip.size())), this);
            return true;
        }
        // Nothing here has a tooltip: one still showing from an earlier element must go.
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QWidget::event(e);
}

bool HostWidget::framelessMain() const {
    return window_.role() == Window::Role::Main && window_.options().titleBar == TitleBar::HiddenInset;
}

// An empty rectangle means there is no such button; paintWindowButtons() tests Close alone to
// learn whether the kit draws any.
Rect HostWidget::buttonRect(Button b) const {
    const PlatformHooks* p = window_.app().platform();
    if (!framelessMain() || !p || !p->drawsWindowButtons() || b == Button::None) return {};
    const float h = window_.options().titleBarHeight, w = static_cast<float>(width());
#if defined(_WIN32)
    const int slot = b == Button::Close ? 0 : b == Button::Maximize ? 1 : 2;  // 46 wide each, from the right
    // In a window 800 wide, Close starts at x = 754, Maximize at 708 and Minimize at 662, each as
    // high as the strip.
    return {w - 46.f * static_cast<float>(slot + 1), 0, 46, h};
#else
    const int slot = b == Button::Close ? 0 : b == Button::Maximize ? 1 : 2;  // 24 px circles, 8 apart
    // In a window 800 wide with a 40 px strip, Close starts at x = 764, Maximize at 732 and
    // Minimize at 700, all at y = 8.
    return {w - 12 - 24 - 32.f * static_cast<float>(slot), (h - 24) / 2, 24, 24};
#endif
}

HostWidget::Button HostWidget::buttonAt(QPointF p) const {
    for (Button b : {Button::Minimize, Button::Maximize, Button::Close})
        if (buttonRect(b).contains({static_cast<float>(p.x()), static_cast<float>(p.y())})) return b;
    return Button::None;
}

Qt::Edges HostWidget::resizeEdgesAt(QPointF p) const {
#if defined(_WIN32)
    (void)p;
    return {};  // the system frame handles resizing
#else
    // A maximised window has no edges to drag.
    if (!framelessMain() || isMaximized()) return {};
    constexpr qreal band = 6;
    // Near a corner two flags are set together, which makes the resize diagonal. At a width of
    // 800, x below 6 is the left edge and x from 794 on the right.
    Qt::Edges edges;
    if (p.x() < band) edges |= Qt::LeftEdge;
    if (p.x() >= width() - band) edges |= Qt::RightEdge;
    if (p.y() < band) edges |= Qt::TopEdge;
    if (p.y() >= height() - band) edges |= Qt::BottomEdge;
    return edges;
#endif
}

void HostWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (window_.role() == Window::Role::Popup) return paintPopup(p);
    // Source replaces the old pixels along with their alpha. Blending would lay a translucent
    // frame over the previous one, and the window would grow more opaque with each paint.
    if (window_.backdropActive() || testAttribute(Qt::WA_TranslucentBackground))
        p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), window_.scene().image());
    // The buttons have translucent fills that must blend with the image instead of replacing it.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintWindowButtons(p);
}

// A popup: its shadow in the margin, the frame image in the rounded shape, a hairline edge.
void HostWidget::paintPopup(QPainter& p) {
    const Size s = window_.scene().size();
    // Capped at half the shorter side: a radius of 12 on content 60 by 16 becomes 8.
    const float r = composited_ ? std::min(window_.popup.cornerRadius, std::min(s.w, s.h) / 2) : 0;
    const QRectF content(margin_, margin_, s.w, s.h);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Clears what the last paint left, since the translucent shadow and corners would otherwise
    // add up.
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (margin_ > 0) {
        const qreal dpr = devicePixelRatioF();
        const QSize want(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));
        // Blurring is costly, so the shadow is kept and built again only when its size in device
        // pixels changes.
        if (shadow_.size() != want) {
            QImage mask(want, QImage::Format_Alpha8);
            mask.fill(0);
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.scale(dpr, dpr);
            mp.setPen(Qt::NoPen);
            mp.setBrush(Qt::black);
            mp.drawRoundedRect(content.translated(0, popupShadowY), r, r);
            // The painter must let go of the mask before its pixels are blurred.
            mp.end();
            // The blur works in device pixels: at scale 2 it gets 24 * 2 / 2 = 24, which is 12
            // logical pixels.
            boxBlur(mask, static_cast<int>(std::lround(popupShadowBlur * dpr / 2)));  // σ = blur / 2
            shadow_ = QImage(want, QImage::Format_ARGB32_Premultiplied);
            // Starts as an even black at alpha 40; DestinationIn then scales that by the mask, so
            // a mask value of 128 leaves about alpha 20.
            shadow_.fill(QColor(0, 0, 0, 40));
            QPainter tp(&shadow_);
            tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            tp.drawImage(0, 0, mask);
            tp.end();
            // Set only after the drawing above, which counts in device pixels. From here on the
            // image draws at its logical size.
            shadow_.setDevicePixelRatio(dpr);
        }
        p.save();
        QPainterPath outside;  // the shadow never darkens the content
        outside.addRect(rect());
        outside.addRoundedRect(content, r, r);
        // The content lies inside both shapes, so the odd-even rule counts it twice and leaves it
        // out of the clip.
        outside.setFillRule(Qt::OddEvenFill);
        p.setClipPath(outside);
        p.drawImage(QPointF(0, 0), shadow_);
        p.restore();
    }
    QPainterPath shape;
    shape.addRoundedRect(content, r, r);
    p.save();
    p.setClipPath(shape);
    p.drawImage(content.topLeft(), window_.scene().image());
    p.restore();
    // One device pixel, whatever the scale.
    const qreal px = 1 / devicePixelRatioF();
    p.setPen(QPen(QColor(0, 0, 0, 40), px));
    p.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so half its width is taken off each side to keep the whole
    // line inside the content. At scale 2 the line is 0.5 wide and the inset 0.25.
    p.drawRoundedRect(content.adjusted(px / 2, px / 2, -px / 2, -px / 2), r - px / 2, r - px / 2);
}

void HostWidget::paintWindowButtons(QPainter& p) {
    if (buttonRect(Button::Close).empty()) return;
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = window_.theme().dark;
    const QColor glyph = dark ? QColor(236, 238, 242) : QColor(48, 53, 71);
    for (Button b : {Button::Minimize, Button::Maximize, Button::Close}) {
        const Rect r = buttonRect(b);
        const QRectF q(r.x, r.y, r.w, r.h);
        const bool hot = hoveredButton_ == b;
#if defined(_WIN32)
        if (hot) p.fillRect(q, b == Button::Close ? QColor(0xC4, 0x2B, 0x1C) : QColor(128, 128, 128, 40));
#else
        p.setPen(Qt::NoPen);
        p.setBrush(hot ? (b == Button::Close ? QColor(0xC4, 0x2B, 0x1C) : QColor(128, 128, 128, 70))
                       : QColor(128, 128, 128, dark ? 50 : 30));
        p.drawEllipse(q);
#endif
        // The dark glyph would be hard to see on the red of a hovered Close button, so it turns
        // white there.
        p.setPen(QPen(hot && b == Button::Close ? QColor(Qt::white) : glyph, 1.2));
        p.setBrush(Qt::NoBrush);
        const QPointF c = q.center();
        if (b == Button::Minimize)
            p.drawLine(c + QPointF(-4.5, 0), c + QPointF(4.5, 0));
        else if (b == Button::Maximize)
            p.drawRect(QRectF(c.x() - 4, c.y() - 4, 8, 8));
        else {
            p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
            p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
        }
    }
}

// The scene gets the content size without the shadow: a popup 264 wide with a 32 px margin lays
// out at 200. The clamp keeps a widget smaller than its margins from giving a negative size.
void HostWidget::resizeEvent(QResizeEvent*) {
    window_.scene().setSize({std::max(0.f, static_cast<float>(width()) - 2 * margin_),
                             std::max(0.f, static_cast<float>(height()) - 2 * margin_)});
    window_.redraw(FrameCause::WindowSystem);
}

void HostWidget::mouseMoveEvent(QMouseEvent* e) {
    const Button b = buttonAt(e->position());
    // Moves arrive constantly, so the widget repaints only when the hovered button changes.
    if (b != hoveredButton_) {
        hoveredButton_ = b;
        update();
    }
    // Corners are tested before sides because a corner also carries the flag of each side it
    // touches.
    const Qt::Edges edges = resizeEdgesAt(e->position());
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    window_.scene().pointerMove(toScene(e->position()));
}

void HostWidget::mousePressEvent(QMouseEvent* e) {
    QToolTip::hideText();
    const Point p = toScene(e->position());
    // A press outside a popup's content (its shadow included) dismisses it, as Qt's own popups do.
    if (window_.role() == Window::Role::Popup && !QRectF(margin_, margin_, width() - 2 * margin_,
                                                          height() - 2 * margin_).contains(e->position())) {
        close();
        return;
    }
    if (e->button() == Qt::LeftButton) {
        // Tested before the drag region, which may cover the same strip; otherwise a press on a
        // button would start moving the window.
        if (buttonAt(e->position()) != Button::None) return;  // acts on release
        if (const Qt::Edges edges = resizeEdgesAt(e->position()); edges && windowHandle()) {
            // The system takes over the pointer from here, so the scene is not told of the press.
            windowHandle()->startSystemResize(edges);
            return;
        }
        // The system needs the move started during the press itself, so the drag region is resolved now,
        // against the last frame's layout.
        if (window_.scene().dragRegionAt(p) && windowHandle()) {
            windowHandle()->startSystemMove();
            return;
        }
    }
    window_.scene().press(p, e->button() == Qt::RightButton ? MouseButton::Right : MouseButton::Left);
}

void HostWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && buttonAt(e->position()) != Button::None) {
        pressButton(buttonAt(e->position()));
        return;
    }
    window_.scene().release(toScene(e->position()), e->button() == Qt::RightButton ? MouseButton::Right : MouseButton::Left);
}

void HostWidget::pressButton(Button b) {
    switch (b) {
        case Button::Minimize:
            showMinimized();
            break;
        case Button::Maximize:
            isMaximized() ? showNormal() : showMaximized();
            break;
        case Button::Close:
            window_.close();
            break;
        case Button::None:
            break;
    }
}

// Qt sends this event in place of the second press of a quick pair. Outside the drag region it is
// handled as a press, or the scene would miss every second fast click.
void HostWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    const Point p = toScene(e->position());
    if (e->button() == Qt::LeftButton && framelessMain() && window_.scene().dragRegionAt(p)) {
        isMaximized() ? showNormal() : showMaximized();
        return;
    }
    mousePressEvent(e);
}

void HostWidget::leaveEvent(QEvent*) {
    // No move event arrives once the pointer is outside, so the highlight has to be cleared here.
    if (hoveredButton_ != Button::None) {
        hoveredButton_ = Button::None;
        update();
    }
    window_.scene().pointerLeave();
}

void HostWidget::wheelEvent(QWheelEvent* e) {
    QToolTip::hideText();
    // Positive deltas move the content up (the offset grows). Pixel deltas from touchpads apply 1:1;
    // a wheel notch (120 units) is 48 px.
    QPointF d = !e->pixelDelta().isNull() ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 120.0 * 48.0;
    // Qt reports a notch towards the user as -120, which becomes -48 above and +48 here, so the
    // offset grows and the page moves down.
    d = -d;
#if !defined(__APPLE__)
    // Shift turns a vertical wheel sideways, unless the device already reports a horizontal delta.
    // macOS makes this swap itself.
    if (e->modifiers() & Qt::ShiftModifier && d.x() == 0) d = QPointF(d.y(), 0);
#endif
    window_.scene().wheel(toScene(e->position()), static_cast<float>(d.x()), static_cast<float>(d.y()), !e->pixelDelta().isNull());
}

void HostWidget::keyPressEvent(QKeyEvent* e) {
    QToolTip::hideText();
    const Qt::KeyboardModifiers m = e->modifiers();
    // Stays true only while Alt is the last key pressed and has not begun to repeat, so Alt+X or a
    // long hold does not open the menu on release.
    altAlone_ = e->key() == Qt::Key_Alt && !e->isAutoRepeat();
    // Handled ahead of the scene, so the shortcut works whatever has the focus there.
    if (e->key() == Qt::Key_I && (m & Qt::ControlModifier) && (m & Qt::AltModifier) && window_.options().devTools) {
        window_.setDevToolsVisible(!window_.devToolsVisible());
        return;
    }
    const Mods mods{static_cast<bool>(m & Qt::ShiftModifier), static_cast<bool>(m & Qt::ControlModifier),
                    static_cast<bool>(m & Qt::AltModifier), static_cast<bool>(m & Qt::MetaModifier)};
    std::optional<Key> k;
    switch (e->key()) {
        case Qt::Key_Escape:
            k = Key::Escape;
            break;
        case Qt::Key_Up:
            k = Key::Up;
            break;
        case Qt::Key_Down:
            k = Key::Down;
            break;
        case Qt::Key_Home:
            k = Key::Home;
            break;
        case Qt::Key_End:
            k = Key::End;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            k = Key::Enter;
            break;
        case Qt::Key_Space:
            k = Key::Space;
            break;
        case Qt::Key_Tab:
            k = Key::Tab;
            break;
        // Qt reports Shift+Tab as a key of its own. The scene knows only Tab, so the call below
        // passes Tab with shift set.
        case Qt::Key_Backtab:
            k = Key::Tab;
            break;
        default:
            break;
    }
    // Keys the scene has no name for are left to Qt's default handling.
    if (!k) return QWidget::keyPressEvent(e);
    window_.scene().key(*k, e->key() == Qt::Key_Backtab ? Mods{.shift = true} : mods);
}

void HostWidget::keyReleaseEvent(QKeyEvent* e) {
    // Alt pressed and released alone shows the application menu where there is no menu strip.
    if (e->key() == Qt::Key_Alt && altAlone_ && framelessMain() && !window_.app().menuBar().empty())
        window_.showAppMenu({window_.titleBarInsets().left + 8, window_.options().titleBarHeight});
    // The release of any key ends the wait: with A held, pressing Alt and then letting go of A
    // cancels the menu.
    altAlone_ = false;
    QWidget::keyReleaseEvent(e);
}

// False tells Qt that the focus did not move, and Qt then delivers Tab to keyPressEvent() like
// other keys.
bool HostWidget::focusNextPrevChild(bool) {
    return false;
}

void HostWidget::closeEvent(QCloseEvent* e) {
    // A window already closed is neither asked again nor finished a second time.
    if (window_.isClosed()) return e->accept();
    // Only a main window asks the application, and a missing callback counts as consent. A false
    // answer keeps the window open and skips finishClose().
    if (window_.role() == Window::Role::Main && window_.events().closeRequested && !window_.events().closeRequested())
        return e->ignore();
    e->accept();
    window_.finishClose();
}

void HostWidget::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange) window_.setFocused(isActiveWindow());
    // Back from minimised: the frames held back meanwhile run now, and animations start again.
    if (e->type() == QEvent::WindowStateChange && window_.onScreen()) {
        // event() leaves a frame pending when the window is off screen, and the event that asked
        // for it is spent by then, so it has to be scheduled anew.
        if (window_.scene().framePending()) window_.scheduleFrame();
        else window_.redraw(FrameCause::WindowSystem);
    }
    QWidget::changeEvent(e);
}

}  // namespace kit
