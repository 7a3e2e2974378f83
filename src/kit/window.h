#pragma once
// A top-level window or popup: its options, its frame engine and, on a desktop, its Qt host widget.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <optional>

#include "kit/app.h"
#include "kit/frame_cause.h"
#include "kit/geometry.h"
#include "kit/theme.h"

namespace kit {

class Scene;
class HostWidget;

class Window {
public:
    enum class Role { Main, Popup };
    Window(App& app, std::uint64_t id, Role role, WindowOptions options, View view, WindowEvents events);
    ~Window();

    TitleBarInsets titleBarInsets() const;
    Size size() const;
    float scale() const;
    bool focused() const { return focused_; }
    void setTitle(std::string_view title);
    void show();
    void close();  // asks closeRequested first
    void redraw(FrameCause cause = FrameCause::Update);
    void showAppMenu(Point at);
    bool devToolsVisible() const { return devTools_; }
    void setDevToolsVisible(bool on);
    bool backdropActive() const { return backdropActive_; }
    // The theme record of this window: the one its view installed, else its owner's (a popup), else
    // the kit's default for the system appearance. Installing a different record redraws this window
    // and the popups that follow it, nothing else.
    const Theme& theme() const;
    void setTheme(std::optional<Theme> t);
    Point screenOrigin() const;  // top-left of the content on the screen
    bool onScreen() const;       // shown and not minimised (always, without a display)

    // Used by the kit.
    std::uint64_t id() const { return id_; }
    Role role() const { return role_; }
    const WindowOptions& options() const { return options_; }
    const WindowEvents& events() const { return events_; }
    Scene& scene() { return *scene_; }
    const Scene& scene() const { return *scene_; }
    HostWidget* host() const { return host_.get(); }
    App& app() { return app_; }
    bool isClosed() const { return closed_; }
    void finishClose();  // runs `closed` once and releases the host
    void setFocused(bool f);
    void applyBackdrop();     // (again) with the theme's light or dark look
    void installShortcuts();  // those of the application menu
    void setBackdropActive(bool on) { backdropActive_ = on; }
    void setHeadlessInsets(TitleBarInsets i) { headlessInsets_ = i; }
    void moveTo(Point screen);  // puts the top-left of the content there
    void resize(Size s);
    void scheduleFrame();  // the scene has a frame pending
    void afterFrame();     // opens requested menus, resizes fitting popups, updates the screen

    // Popups
    Window* owner = nullptr;
    PopupOptions popup;
    std::function<void()> popupClosed;
    bool closeAfterFrame = false;

private:
    App& app_;
    std::uint64_t id_;
    Role role_;
    WindowOptions options_;
    WindowEvents events_;
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<HostWidget> host_;
    bool focused_ = true, devTools_ = false, backdropActive_ = false, closed_ = false;
    std::optional<Theme> theme_;
    bool backdropDark_ = false;  // the look the backdrop was applied with
    TitleBarInsets headlessInsets_;
    Point headlessOrigin_;
};

}  // namespace kit
