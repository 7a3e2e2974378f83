// The program's window content on a harness at 440×560, device pixel ratio 2, over a controller record
// signed in with a token of its own, for the frame benchmarks; each benchmark fills in what it shows.
#pragma once

#include <chrono>
#include <memory>

#include "app/desktop.h"
#include "kit/harness.h"
#include "ui/root_view.h"

namespace benchsupport {

struct signedInScreen {
    base::Context ctx = base::Context::withCancel(base::Context());
    std::unique_ptr<app::desktop> d;
    kit::Harness h{[this](kit::Ui& ui) {
                       if (d) ui::view(ui, *d);
                   },
                   {.size = {440, 560}, .scale = 2}};
    signedInScreen() {
        d = std::make_unique<app::desktop>(h.app(), ctx, tessra::State{},
                                           axure::Collector{base::http::Client(std::chrono::seconds(30)), {}});
        d->win = &h.window();
        d->state.Auth.Token = "bench";
    }
    ~signedInScreen() { d->stop(); }
    signedInScreen(const signedInScreen&) = delete;
    signedInScreen& operator=(const signedInScreen&) = delete;
};

}  // namespace benchsupport
