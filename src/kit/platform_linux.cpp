// Linux: a frameless window with the kit's own buttons; no backdrop material.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QPalette>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <xcb/xcb.h>

#include "kit/platform.h"

namespace kit {

namespace {

// Watches the application palette, which follows the desktop's colour scheme.
class PaletteWatcher : public QObject {
public:
    explicit PaletteWatcher(std::function<void()> f) : changed_(std::move(f)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == qApp && e->type() == QEvent::ApplicationPaletteChange && changed_) changed_();
        return false;
    }

private:
    std::function<void()> changed_;
};

// The desktop's "enable animations" setting, read through the settings portal: true when the user
// turned animations off. No session bus or no portal (or a desktop without the setting) means no
// preference. The bus is only asked when one is announced, so a machine without a desktop never
// waits for one to start.
bool desktopReducesMotion() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Settings", "Read");
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    QVariant v = reply.arguments().first();
    while (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();  // the portal wraps it twice
    return v.typeId() == QMetaType::Bool && !v.toBool();
}

class LinuxHooks final : public PlatformHooks {
public:
    ~LinuxHooks() override {
        if (watcher_ && qApp) qApp->removeEventFilter(watcher_.get());
    }
    void configureWindow(QWidget& w, const WindowOptions& o) override {
        if (o.titleBar == TitleBar::HiddenInset) w.setWindowFlag(Qt::FramelessWindowHint, true);
    }
    bool applyBackdrop(QWidget&, Backdrop, bool) override { return false; }
    TitleBarInsets titleBarInsets(const QWidget&, const WindowOptions& o) override {
        if (o.titleBar != TitleBar::HiddenInset) return {};
        return {0, 108, o.titleBarHeight};  // three 24 px buttons 8 apart, 12 from the edge, 8 before them
    }
    bool drawsWindowButtons() const override { return true; }
    void watch(std::function<void()> changed) override {
        watcher_ = std::make_unique<PaletteWatcher>(std::move(changed));
        qApp->installEventFilter(watcher_.get());
    }
    Appearance appearance() override {
        return QApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
    }
    bool reducedMotion() override {
        if (!reducedMotion_) reducedMotion_ = desktopReducesMotion();  // read once, at the first frame
        return *reducedMotion_;
    }
    bool translucencyAllowed() override { return false; }
    // Wayland always composes; on X11 a compositing manager owns the _NET_WM_CM_S0 selection.
    bool compositing() override {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (QGuiApplication::platformName() != "xcb" || !x11) return true;
        xcb_connection_t* c = x11->connection();
        constexpr std::string_view name = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.data()), nullptr);
        if (!atom) return false;
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        const bool composited = owner && owner->owner != XCB_NONE;
        std::free(owner);
        std::free(atom);
        return composited;
    }

private:
    std::unique_ptr<PaletteWatcher> watcher_;
    std::optional<bool> reducedMotion_;
};

}  // namespace

std::unique_ptr<PlatformHooks> makePlatformHooks() {
    return std::make_unique<LinuxHooks>();
}

}  // namespace kit
