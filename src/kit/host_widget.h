#pragma once
// The Qt widget behind a window or popup: it shows the frame image and feeds input to the scene.
#include <QImage>
#include <QWidget>

#include "kit/geometry.h"

namespace kit {

class Window;

class HostWidget : public QWidget {
public:
    explicit HostWidget(Window& w);
    Window& kitWindow() { return window_; }
    static int frameEventType();
    // Makes this host a popup of `owner`'s host: frameless, translucent, with room for its shadow.
    void becomePopup(HostWidget& owner);
    // The shadow margin around a popup's content (0 for windows), in logical pixels.
    float margin() const { return margin_; }

    // The minimise, maximise and close buttons the kit draws in a frameless main window's title strip.
    enum class Button { None, Minimize, Maximize, Close };
    Rect buttonRect(Button b) const;  // empty when the window has no such button
    void pressButton(Button b);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool focusNextPrevChild(bool) override;  // Tab belongs to the kit's own focus order

private:
    Button buttonAt(QPointF p) const;
    Qt::Edges resizeEdgesAt(QPointF p) const;
    bool framelessMain() const;
    void paintWindowButtons(class QPainter& p);
    void paintPopup(class QPainter& p);
    Point toScene(QPointF p) const {
        return {static_cast<float>(p.x()) - margin_, static_cast<float>(p.y()) - margin_};
    }

    Window& window_;
    Button hoveredButton_ = Button::None;
    bool altAlone_ = false;
    float margin_ = 0;
    bool composited_ = true;  // a popup's shadow and rounded corners can show
    QImage shadow_;  // a popup's shadow for its current size

};

}  // namespace kit
