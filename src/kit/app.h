#pragma once
// The application: windows, popups, menus, the UI-thread queue, redraw requests and system services.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/geometry.h"
#include "kit/theme.h"

class QApplication;
class QObject;
class QTimer;

namespace kit {

class App;
class Ui;
class Window;
class PlatformHooks;
class Harness;
using View = std::function<void(Ui&)>;
using Task = std::move_only_function<void()>;
// What follows a posted task: every window is redrawn (the default: the task changed what they show),
// or nothing, for a task that redraws by itself when it changed something (a periodic check).
enum class AfterTask : bool { RedrawAll, Nothing };

enum class TitleBar { Native, HiddenInset };
enum class Backdrop { None, Window, Sidebar, Popover };

struct WindowOptions {
    std::string title{};
    Size size{440, 560}, minSize{}, maxSize{};  // {0, 0}: unbounded
    TitleBar titleBar = TitleBar::Native;
    float titleBarHeight = 38;
    Point windowButtons{14, 13};  // where macOS puts its window buttons
    bool transparent = false;
    Backdrop backdrop = Backdrop::None;
    bool devTools = false;
};

struct WindowEvents {
    std::function<bool()> closeRequested{};  // false refuses
    std::function<void()> closed{};
    std::function<void(bool)> focusChanged{};
    std::function<void()> painted{};  // a frame has been handed to the screen
};

struct TitleBarInsets {
    float left = 0, right = 0, height = 0;
};

enum class Placement { BottomStart };
struct PopupOptions {
    Rect anchor{};  // screen coordinates
    Placement placement = Placement::BottomStart;
    float gap = 4, width = 240, height = 0;  // height 0: fits its content (capped by the screen)
    bool takesFocus = true, shadow = true;
    float cornerRadius = 8;
};

// A handle to an open popup; destroying an open handle closes it. A handle may outlive its
// application: it then refers to nothing.
class Popup {
public:
    Popup() = default;
    Popup(Popup&& o) noexcept : app_(std::move(o.app_)), id_(std::exchange(o.id_, 0)) {}
    Popup& operator=(Popup&& o) noexcept;
    ~Popup();
    explicit operator bool() const;  // still open
    void close();
    void setAnchor(Rect screenRect);
    Window* window() const;

private:
    friend class App;
    Popup(std::weak_ptr<App*> app, std::uint64_t id) : app_(std::move(app)), id_(id) {}
    App* app() const;
    std::weak_ptr<App*> app_;  // empty once the application is gone
    std::uint64_t id_ = 0;
};

enum class MenuRole { App, File, Edit, View, Window, Help, Custom };
struct MenuEntry {
    std::string id{}, text{}, shortcut{};
    bool enabled = true, checked = false, separator = false;
};
struct MenuDef {
    MenuRole role = MenuRole::Custom;
    std::string title{};
    std::vector<MenuEntry> items{};
};

struct AppInfo {
    std::string name{}, organization{}, version{};
    bool quitOnLastWindowClosed = true;
};

class App {
public:
    // Desktop use: creates the Qt application.
    App(int& argc, char** argv, AppInfo info);
    // Headless use (the test harness): needs an existing QApplication, creates no widget.
    App(AppInfo info, Harness& harness);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    int exec();
    Window& openWindow(WindowOptions options, View view, WindowEvents events = {});
    Popup openPopup(Window& owner, PopupOptions options, View view, std::function<void()> closed = {});

    // Any thread.
    void redraw();             // every window, coalesced
    void post(Task t);         // runs t on the UI thread before the next frames; dropped when shutting down
    bool postAndWait(Task t, AfterTask after = AfterTask::RedrawAll);  // true once t ran; false at once when shutting down
    bool shuttingDown() const { return shuttingDown_.load(); }
    std::stop_token stopToken() const { return stop_.get_token(); }

    // UI thread.
    void quit();
    std::function<bool()> quitRequested;  // false refuses
    // The kit's default theme for the system appearance; each window may install its own record.
    const Theme& theme() const { return theme_; }
    Appearance appearance() const;
    bool reducedMotion() const;
    void setMenuBar(std::vector<MenuDef> menus, std::function<void(std::string_view id)> chosen);
    const std::vector<MenuDef>& menuBar() const { return menuBar_; }
    void chooseMenuEntry(std::string_view id);
    void openUrl(std::string_view url, std::function<void(std::string_view error)> failed = {});
    std::string clipboardText() const;
    void setClipboardText(std::string_view text);
    std::string_view version() const { return info_.version; }

    // Used by windows and the harness.
    bool headless() const { return harness_ != nullptr; }
    double now() const;
    void markAllWindows();
    void startAnimation();
    Window* findWindow(std::uint64_t id) const;
    void closeWindow(std::uint64_t id);
    const std::vector<std::unique_ptr<Window>>& windows() const { return windows_; }
    PlatformHooks* platform() const { return platform_.get(); }
    void appearanceChanged();

private:
    struct Waiter;
    struct Item;
    void drain();
    void tick();
    void reapClosed();
    void beginShutdown();
    void applyTheme();

    AppInfo info_;
    Harness* harness_ = nullptr;
    std::unique_ptr<QApplication> qapp_;
    std::unique_ptr<QObject> dispatcher_;  // lives on the UI thread; receives wake-ups
    std::unique_ptr<QTimer> animation_;
    std::unique_ptr<PlatformHooks> platform_;
    std::vector<std::unique_ptr<Window>> windows_;
    std::uint64_t nextWindowId_ = 1;
    Theme theme_;
    std::vector<MenuDef> menuBar_;
    std::function<void(std::string_view)> menuChosen_;
    double started_ = 0;

    mutable std::mutex queueMutex_;
    std::vector<Item> queue_;
    std::atomic<bool> shuttingDown_{false};
    std::atomic<bool> redrawRequested_{false};
    std::stop_source stop_;
    bool quitting_ = false;
    std::shared_ptr<App*> self_ = std::make_shared<App*>(this);  // popup handles watch it
};

}  // namespace kit
