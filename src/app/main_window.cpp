/*
 * Describes the main window and its menu and ties their events to the controller record.
 * `openMainWindow` installs the menu and the guards, fills in the event handlers, opens the window
 * and only then starts the polling and the account check. The handlers hold a reference to the
 * record, which must therefore outlive the window.
 */
#include "app/main_window.h"

#include "kit/window.h"

namespace app {

kit::WindowOptions mainWindowOptions() {
    kit::WindowOptions o;
    o.title = "TessraDrop";
    o.size = {440, 560};
    o.minSize = {400, 520};
    o.titleBar = kit::TitleBar::HiddenInset;
    o.titleBarHeight = 44;
    o.windowButtons = {18, 18};
    o.transparent = true;
    o.backdrop = kit::Backdrop::Sidebar;
    o.devTools = true;
    return o;
}

std::vector<kit::MenuDef> applicationMenu() {
    return {
        {kit::MenuRole::App, "", {}},
        {kit::MenuRole::Edit, "", {}},
        {kit::MenuRole::Window, "", {}},
        {kit::MenuRole::Help, "帮助", {{update::Service::menuEntryID, update::Service::menuEntryText}, {devToolsEntry, "开发者功能（Inspector）"}}},
    };
}

void openMainWindow(desktop& d, kit::View view, std::function<void()> painted) {
    kit::App& app = *d.ui;
    app.setMenuBar(applicationMenu(), [&d](std::string_view id) {
        // The menu can outlast the window, whose closed event sets `d.win` to null, hence the
        // test.
        if (id == devToolsEntry && d.win) d.win->setDevToolsVisible(!d.win->devToolsVisible());
        if (id == update::Service::menuEntryID && d.updater) d.updater->checkNow();
    });
    app.quitRequested = [&d] { return d.quitRequested(); };
    kit::WindowEvents events;
    events.closeRequested = [&d] { return d.closeRequested(); };
    events.closed = [&d, &app] {
        d.stop();  // cancels every background task and request in flight
        d.win = nullptr;  // the kit deletes the window after this event
        app.post([&app] { app.quit(); });
    };
    events.focusChanged = [&d](bool focused) {
        d.focused = focused;
        ++d.focusChanges;
        if (!focused) return;
        d.refreshPreviews();
        d.checkLogin();
    };
    events.painted = std::move(painted);
    d.win = &app.openWindow(mainWindowOptions(), std::move(view), std::move(events));
    // Preview polling skips its ticks while this is false, so it is set without waiting for a
    // first focus event.
    d.focused = true;
    d.setupUpdates();
    d.startPreviewPolling();
    d.startLoginPolling();
    // Runs after `d.win` is set, because `redraw` does nothing without a window.
    d.detect();
}

}  // namespace app
