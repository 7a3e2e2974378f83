// Windows: a frameless window that keeps the system frame's shadow, snap and resize, the Mica backdrop
// on Windows 11 and the system's light/dark, animation and transparency settings.
#include <dwmapi.h>
#include <windows.h>
#include <windowsx.h>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QSettings>
#include <QWidget>

#include "kit/platform.h"

namespace kit {

namespace {

constexpr DWORD dwmUseImmersiveDarkMode = 20;
constexpr DWORD dwmSystemBackdropType = 38;
constexpr int resizeBand = 6;

// Asks ntdll at run time, because the documented version calls can report an older Windows to a
// program whose manifest does not name the current one. If the lookup fails, the zeroed struct
// gives build 0, which applyBackdrop treats as too old for a backdrop.
DWORD windowsBuild() {
    using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"))
        if (auto fn =
                reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))))
            fn(&info);
    return info.dwBuildNumber;
}

// QSettings can be neither copied nor moved, so the temporary has to be returned directly and not
// through a named local. Callers pass the default for a missing value.
QSettings personalize() {
    return QSettings(R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)",
                     QSettings::NativeFormat);
}

// Makes the whole window client area while keeping resize edges and Snap; answers hit tests for the
// resize band and the maximise button (Snap Layouts).
class FrameFilter : public QAbstractNativeEventFilter {
public:
    // Empty until watch() sets it, hence the check before the call.
    std::function<void()> settingsChanged;
    // Installed on the application, so it sees messages of windows that are not the kit's too.
    // Returning true ends handling with *result as the answer; false leaves the message to Qt.
    bool nativeEventFilter(const QByteArray&, void* message, qintptr* result) override {
        MSG* msg = static_cast<MSG*>(message);
        // Tested before the widget lookup, so it works whichever window receives it. The broadcast
        // goes to each top-level window, so one change can call back several times.
        if (msg->message == WM_SETTINGCHANGE && msg->lParam &&
            std::wstring_view(reinterpret_cast<const wchar_t*>(msg->lParam)) == L"ImmersiveColorSet") {
            if (settingsChanged) settingsChanged();
            return false;
        }
        QWidget* w = QWidget::find(reinterpret_cast<WId>(msg->hwnd));
        if (!w || !w->property("kitFrameless").toBool()) return false;
        // With wParam set, rgrc[0] comes in as the window rectangle and goes out as the client
        // rectangle. Leaving it untouched makes the client area cover the whole window.
        if (msg->message == WM_NCCALCSIZE && msg->wParam) {
            if (IsZoomed(msg->hwnd)) {  // maximised windows overhang the screen by the frame width
                auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(msg->lParam);
                // With a frame of 4 and padding of 4, a window from -8 to 1928 gets a client area
                // from 0 to 1920. The system has one padding metric, used for both axes.
                const int fx = GetSystemMetrics(SM_CXSIZEFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
                const int fy = GetSystemMetrics(SM_CYSIZEFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
                p->rgrc[0].left += fx, p->rgrc[0].right -= fx, p->rgrc[0].top += fy, p->rgrc[0].bottom -= fy;
            }
            *result = 0;
            return true;
        }
        if (msg->message == WM_NCHITTEST) {
            RECT rc;
            GetWindowRect(msg->hwnd, &rc);
            // These macros keep the sign: screen coordinates are negative on a monitor left of or
            // above the primary one.
            const int x = GET_X_LPARAM(msg->lParam), y = GET_Y_LPARAM(msg->lParam);
            // The hit test is in device pixels: at a ratio of 1.5 the band is 9 wide.
            const int band = static_cast<int>(resizeBand * w->devicePixelRatioF());
            if (!IsZoomed(msg->hwnd)) {
                const bool l = x < rc.left + band, r = x >= rc.right - band, t = y < rc.top + band,
                           b = y >= rc.bottom - band;
                // Corners come before edges, since a point in a corner also satisfies both edge
                // tests.
                if (t && l) return (*result = HTTOPLEFT), true;
                if (t && r) return (*result = HTTOPRIGHT), true;
                if (b && l) return (*result = HTBOTTOMLEFT), true;
                if (b && r) return (*result = HTBOTTOMRIGHT), true;
                if (l) return (*result = HTLEFT), true;
                if (r) return (*result = HTRIGHT), true;
                if (t) return (*result = HTTOP), true;
                if (b) return (*result = HTBOTTOM), true;
            }
            const QVariant max = w->property("kitMaximizeButton");  // QRect in device pixels, window relative
            // Reached after the resize band, so the band wins where it overlaps the button.
            if (max.isValid() && max.toRect().contains(x - rc.left, y - rc.top)) return (*result = HTMAXBUTTON), true;
            return false;
        }
        return false;
    }
};

class WindowsHooks final : public PlatformHooks {
public:
    // Needs an existing QApplication. The filter is a member, so the destructor has to unregister
    // it before it goes away, unless the application went first.
    WindowsHooks() : build_(windowsBuild()) { qApp->installNativeEventFilter(&filter_); }
    ~WindowsHooks() override {
        if (qApp) qApp->removeNativeEventFilter(&filter_);
    }
    void configureWindow(QWidget& w, const WindowOptions& o) override {
        if (o.titleBar != TitleBar::HiddenInset) return;
        // Set before the style calls below, because the messages they trigger are handled by the
        // filter only for windows with this property.
        w.setProperty("kitFrameless", true);
        const HWND hwnd = reinterpret_cast<HWND>(w.winId());
        // Give the frameless window its caption and thick frame back, so that the system keeps the shadow,
        // Snap and the animations; WM_NCCALCSIZE above hides what they would draw.
        SetWindowLongPtrW(
            hwnd, GWL_STYLE,
            GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_THICKFRAME | WS_CAPTION | WS_MAXIMIZEBOX | WS_MINIMIZEBOX);
        // The new style bits take effect on the frame with SWP_FRAMECHANGED, which makes the
        // system send WM_NCCALCSIZE; the other flags leave position, size, stacking and activation
        // alone.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    bool applyBackdrop(QWidget& w, Backdrop b, bool dark) override {
        const HWND hwnd = reinterpret_cast<HWND>(w.winId());
        const BOOL useDark = dark ? TRUE : FALSE;
        // Done before the early return, so the system frame follows the appearance even when no
        // backdrop is shown.
        DwmSetWindowAttribute(hwnd, dwmUseImmersiveDarkMode, &useDark, sizeof useDark);
        if (b == Backdrop::None || build_ < 22621 || !translucencyAllowed()) return false;
        const int type = b == Backdrop::Window ? 2 : b == Backdrop::Sidebar ? 4 : 3;
        // Margins of -1 extend the frame behind the whole client area, so the backdrop can show
        // wherever the window paints translucently.
        const MARGINS all{-1, -1, -1, -1};
        DwmExtendFrameIntoClientArea(hwnd, &all);
        return SUCCEEDED(DwmSetWindowAttribute(hwnd, dwmSystemBackdropType, &type, sizeof type));
    }
    TitleBarInsets titleBarInsets(const QWidget&, const WindowOptions& o) override {
        if (o.titleBar != TitleBar::HiddenInset) return {};
        return {0, 138, o.titleBarHeight};
    }
    bool drawsWindowButtons() const override { return true; }
    void watch(std::function<void()> changed) override { filter_.settingsChanged = std::move(changed); }
    Appearance appearance() override {
        return personalize().value("AppsUseLightTheme", 1).toInt() == 0 ? Appearance::Dark : Appearance::Light;
    }
    bool reducedMotion() override {
        // Starts as TRUE so that a failed query counts as no wish for reduced motion.
        BOOL animations = TRUE;
        SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0);
        return !animations;
    }
    bool compositing() override { return true; }  // the desktop window manager always composes
    bool translucencyAllowed() override { return personalize().value("EnableTransparency", 1).toInt() != 0; }

private:
    DWORD build_;
    FrameFilter filter_;
};

}  // namespace

std::unique_ptr<PlatformHooks> makePlatformHooks() {
    return std::make_unique<WindowsHooks>();
}

}  // namespace kit
