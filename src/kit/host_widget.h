#pragma once
// The Qt widget behind a window or popup: it shows the frame image and feeds input to the scene.
#include <QWidget>

#include "kit/geometry.h"

namespace kit {

class Window;

class HostWidget : public QWidget {
public:
    explicit HostWidget(Window& w);
    Window& kitWindow() { return window_; }
    static int frameEventType();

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
    enum class Button { None, Minimize, Maximize, Close };
    Button buttonAt(QPointF p) const;
    Rect buttonRect(Button b) const;
    Qt::Edges resizeEdgesAt(QPointF p) const;
    bool framelessMain() const;
    void paintWindowButtons(class QPainter& p);

    Window& window_;
    Button hoveredButton_ = Button::None;
    bool altAlone_ = false;
};

}  // namespace kit
