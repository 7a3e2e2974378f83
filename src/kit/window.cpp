/*
 * Joins one scene to one native widget, or to none when the app is headless: host_ is then null,
 * and the methods answer from stored values or the scene alone. A frame starts with redraw(),
 * which asks the scene for one; once runFrame() has built it, afterFrame() must follow to fit a
 * popup to its content, carry out a delayed close, open a requested menu and pass the damage to
 * the widget. closed_ lets finishClose() do its work once.
 */
#include "kit/window.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <cmath>

#include "kit/a11y.h"
#include "kit/host_widget.h"
#include "kit/platform.h"
#include "kit/qt_theme.h"
#include "kit/scene.h"

namespace kit {

Window::Window(App& app, std::uint64_t id, Role role, WindowOptions options, View view, WindowEvents events)
    : app_(app),
      id_(id),
      role_(role),
      options_(std::move(options)),
      events_(std::move(events)),
      scene_(std::make_unique<Scene>(app, *this, id)) {
    scene_->setView(std::move(view));
    scene_->setSize(options_.size);
    if (app_.headless()) return;
    host_ = std::make_unique<HostWidget>(*this);
    if (role_ == Role::Main) {
        host_->setWindowTitle(QString::fromStdString(options_.title));
        if (options_.minSize.w > 0 || options_.minSize.h > 0)
            host_->setMinimumSize(static_cast<int>(options_.minSize.w), static_cast<int>(options_.minSize.h));
        // Both limits are needed here because a maximum of 0 would squeeze that axis to nothing,
        // whereas a minimum of 0 is Qt's own default, so one positive side is enough above.
        if (options_.maxSize.w > 0 && options_.maxSize.h > 0)
            host_->setMaximumSize(static_cast<int>(options_.maxSize.w), static_cast<int>(options_.maxSize.h));
        if (options_.transparent || options_.backdrop != Backdrop::None)
            host_->setAttribute(Qt::WA_TranslucentBackground);
        if (PlatformHooks* p = app_.platform()) p->configureWindow(*host_, options_);
    }
    host_->resize(static_cast<int>(options_.size.w), static_cast<int>(options_.size.h));
    scene_->setScale(static_cast<float>(host_->devicePixelRatioF()));
}

Window::~Window() {
    // Runs in the body, while host_ and the scene still exist; members are destroyed only
    // afterwards.
    if (host_) forgetAccessibility(*this);
}

TitleBarInsets Window::titleBarInsets() const {
    if (!host_) return headlessInsets_;
    PlatformHooks* p = app_.platform();
    return p ? p->titleBarInsets(*host_, options_) : TitleBarInsets{};
}

Size Window::size() const {
    return scene_->size();
}
float Window::scale() const {
    return scene_->scale();
}

void Window::setTitle(std::string_view title) {
    options_.title = title;
    if (host_) host_->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

void Window::show() {
    if (host_) {
        host_->show();
        applyBackdrop();
        installShortcuts();
    }
    redraw(FrameCause::WindowSystem);
    // The frame is made at once, while the window system maps the window, so that its first paint
    // finds it: a frame left to the event loop would come after that paint, which would show the
    // window's buttons on an empty image (black without a compositor) first.
    if (host_ && scene_->framePending()) {
        scene_->runFrame();
        afterFrame();
    }
}

// The application menu's shortcuts work in a main window from the start, whether or not its menu was
// ever shown.
void Window::installShortcuts() {
    if (!host_ || role_ != Role::Main) return;
    // Clears what an earlier call added: Qt treats two actions with one key sequence as ambiguous
    // and triggers neither.
    for (QAction* a : host_->actions()) {
        host_->removeAction(a);
        delete a;
    }
    for (const MenuDef& def : app_.menuBar())
        for (const MenuEntry& e : def.items) {
            if (e.separator || e.shortcut.empty()) continue;
            auto* a = new QAction(host_.get());
            a->setShortcut(QKeySequence(QString::fromStdString(e.shortcut)));
            a->setShortcutContext(Qt::WindowShortcut);
            a->setEnabled(e.enabled);
            QObject::connect(a, &QAction::triggered, [app = &app_, id = e.id] { app->chooseMenuEntry(id); });
            host_->addAction(a);
        }
}

void Window::applyBackdrop() {
    PlatformHooks* p = app_.platform();
    if (!host_ || !p || role_ != Role::Main || options_.backdrop == Backdrop::None) return;
    backdropDark_ = theme().dark;
    // After a refusal backdropActive_ is false, and afterFrame() then makes no further attempt
    // when the theme changes.
    backdropActive_ = p->translucencyAllowed() && p->applyBackdrop(*host_, options_.backdrop, backdropDark_);
}

const Theme& Window::theme() const {
    // The window's own record comes first, then the owner's, which may in turn come from its own
    // owner; the app's theme serves when there is no owner or it has closed.
    if (theme_) return *theme_;
    if (owner && !owner->isClosed()) return owner->theme();
    return app_.theme();
}

void Window::setTheme(std::optional<Theme> t) {
    // A copy is needed: theme() may return a reference into theme_, which the next line replaces.
    const Theme before = theme();
    theme_ = std::move(t);
    if (theme() == before) return;  // views install their record every frame: only a change redraws
    redraw();
    for (const auto& w : app_.windows())
        if (w->owner == this && !w->theme_ && !w->isClosed()) w->redraw();
}

void Window::close() {
    if (closed_) return;
    if (host_) {
        host_->close();  // the close event asks closeRequested
        return;
    }
    // Without a widget there is no close event, so the question is put here; false keeps the
    // window open, and popups are not asked.
    if (role_ == Role::Main && events_.closeRequested && !events_.closeRequested()) return;
    finishClose();
}

void Window::finishClose() {
    if (closed_) return;
    // Set before the callbacks, so that a close() called from one of them returns at once.
    closed_ = true;
    if (events_.closed) events_.closed();
    if (popupClosed) std::exchange(popupClosed, nullptr)();
    if (owner && !owner->isClosed()) owner->redraw();
    if (host_) host_->hide();
    // Stays last, and afterFrame() returns right after finishClose(), so neither touches the
    // window once the app has been told.
    app_.closeWindow(id_);
}

void Window::redraw(FrameCause cause) {
    scene_->requestFrame(cause);
}

void Window::scheduleFrame() {
    // Low priority lets waiting events of normal priority go first, so the frame can take their
    // input into account; Qt owns and deletes the posted event.
    if (host_)
        QCoreApplication::postEvent(host_.get(), new QEvent(static_cast<QEvent::Type>(HostWidget::frameEventType())),
                                    Qt::LowEventPriority);
}

void Window::moveTo(Point at) {
    headlessOrigin_ = at;
    if (!host_) return;
    // The widget extends beyond the content by this margin on each side: content at x = 100 with a
    // margin of 12 puts the widget at 88.
    const float m = host_->margin();
    host_->move(static_cast<int>(std::lround(at.x - m)), static_cast<int>(std::lround(at.y - m)));
}

void Window::setFocused(bool f) {
    if (focused_ == f) return;
    focused_ = f;
    if (events_.focusChanged) events_.focusChanged(f);
    scene_->focusChanged(f);
}

void Window::setDevToolsVisible(bool on) {
    devTools_ = on;
    redraw();
}

bool Window::onScreen() const {
    return !host_ || (host_->isVisible() && !host_->isMinimized());
}

Point Window::screenOrigin() const {
    if (!host_) return headlessOrigin_;
    const int m = static_cast<int>(host_->margin());
    const QPoint p = host_->mapToGlobal(QPoint(m, m));
    return {static_cast<float>(p.x()), static_cast<float>(p.y())};
}

void Window::resize(Size s) {
    if (host_) {
        const float m = 2 * host_->margin();
        // Rounded up so that the content is not cut: 200.4 plus two margins of 12 is 224.4, giving
        // 225.
        host_->resize(static_cast<int>(std::ceil(s.w + m)), static_cast<int>(std::ceil(s.h + m)));
    } else
        scene_->setSize(s);
}

void Window::showAppMenu(Point at) {
    if (!host_) return;
    QMenu* menu = themedMenu(host_.get(), theme());
    for (const MenuDef& def : app_.menuBar()) {
        QMenu* sub = menu->addMenu(QString::fromStdString(def.title));
        for (const MenuEntry& e : def.items) {
            if (e.separator) {
                sub->addSeparator();
                continue;
            }
            QAction* a = sub->addAction(QString::fromStdString(e.text));
            a->setEnabled(e.enabled);
            a->setCheckable(e.checked);
            a->setChecked(e.checked);
            if (!e.shortcut.empty()) {  // shown here; the window's own actions take the keys
                a->setShortcut(QKeySequence(QString::fromStdString(e.shortcut)));
                a->setShortcutContext(Qt::WidgetShortcut);
            }
            QObject::connect(a, &QAction::triggered, [app = &app_, id = e.id] { app->chooseMenuEntry(id); });
        }
    }
    menu->popup(host_->mapToGlobal(QPoint(static_cast<int>(at.x), static_cast<int>(at.y))));
}

void Window::afterFrame() {
    if (role_ == Role::Popup && popup.height <= 0) {  // fit the content: one more frame after a resize
        const auto& nodes = scene_->nodes();
        if (!nodes.empty() && nodes[0].first != noNode) {
            float h = nodes[nodes[0].first].fit[1];
            if (host_ && host_->screen())  // never taller than the screen's free area
                h = std::min(h, static_cast<float>(host_->screen()->availableGeometry().height()));
            // The half pixel of tolerance ignores rounding differences: at a size of 180, a fit of
            // 180.3 changes nothing and 182 resizes.
            if (std::abs(h - scene_->size().h) > 0.5f && h > 0) resize({scene_->size().w, h});
        }
    }
    // Comes before the test for a widget, so that headless windows close this way too.
    if (closeAfterFrame) {
        closeAfterFrame = false;
        finishClose();
        return;
    }
    if (!host_) return;
    if (backdropActive_ && theme().dark != backdropDark_) applyBackdrop();  // the look changed since
    if (auto req = scene_->takeMenuRequest()) {
        QMenu* menu = themedMenu(host_.get(), theme());
        int index = 0;
        for (const MenuItemDef& item : req->items) {
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(QString::fromStdString(item.text));
            a->setEnabled(item.enabled);
            a->setCheckable(item.checked);
            a->setChecked(item.checked);
            // The host as context object ends the connection when it is destroyed, so the captured
            // scene pointer is not used after that.
            QObject::connect(a, &QAction::triggered, host_.get(),
                             [scene = scene_.get(), owner = req->owner, index] { scene->menuChosen(owner, index); });
            // Separators were skipped above, so the numbers match those Menu::item() counts.
            ++index;
        }
        // QMenu::popup() takes global coordinates and the anchor goes in unmapped, so it must
        // already be global.
        menu->popup(QPoint(static_cast<int>(req->anchor.x), static_cast<int>(req->anchor.bottom())));
    }
    notifyAccessibility(*this);
    if (role_ == Role::Popup)
        host_->update();  // the image sits inside the shadow's margin
    else
        for (const QRect& r : scene_->damage()) host_->update(r);
    // update() only queues the painting, so this callback comes before the new pixels are on the
    // screen.
    if (events_.painted) events_.painted();
}

}  // namespace kit
