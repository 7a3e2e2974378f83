// The update service's dialogs on screen: each one a small card over the program's main window.
#pragma once

#include <functional>
#include <optional>

#include "kit/app.h"
#include "kit/ui.h"
#include "update/service.h"

namespace update {

// The content of a dialog: title, message, notes and buttons. True in the frame in which a button was
// clicked (its action has run and the dialog should close).
bool dialogView(kit::Ui& ui, const Dialog& dialog);

// Shows the service's dialogs over the window that `owner` names when they come (none while it names
// none); a new dialog replaces the open one.
class DialogHost {
public:
    DialogHost(kit::App& app, std::function<kit::Window*()> owner) : app_(app), owner_(std::move(owner)) {}
    void show(Dialog dialog);
    void close() { popup_.close(); }

private:
    kit::App& app_;
    std::function<kit::Window*()> owner_;
    kit::Popup popup_;
    std::shared_ptr<Dialog> shown_;
};

}  // namespace update
