// Renders the desktop window's content through the kit's headless harness, exactly as the window paints
// it, in the light and the dark look at device pixel ratio 2:
//   window-screenshots OUTPUT_FOLDER
// writes <screen>-light@2x.png and <screen>-dark@2x.png there for every screen of the table below.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/desktop.h"
#include "kit/harness.h"
#include "ui/resources.h"
#include "ui/root_view.h"

namespace {

struct shot {
    const char* name;
    std::function<void(app::desktop&)> setup;  // brings the record into the screen's state
};

const shot shots[] = {
    {"login", [](app::desktop&) {}},
    {"login-pending",
     [](app::desktop& d) { d.pending = std::make_shared<const tessra::PendingLogin>(); }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    if (auto loaded = ui::loadResources(); !loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().text().c_str());
        return 1;
    }
    const std::filesystem::path out = argv[1];
    for (const shot& s : shots) {
        for (const bool dark : {false, true}) {
            base::Context ctx = base::Context::withCancel(base::Context());
            std::unique_ptr<app::desktop> d;
            kit::Harness h(
                [&](kit::Ui& ui) {
                    if (d) ui::view(ui, *d);
                },
                {.size = {440, 560}, .scale = 2, .dark = dark, .insets = {0, 108, 44}, .version = TESSRADROP_VERSION});
            d = std::make_unique<app::desktop>(h.app(), ctx, tessra::State{},
                                               axure::Collector{base::http::Client(std::chrono::seconds(30)), {}});
            d->win = &h.window();
            s.setup(*d);
            h.frame();
            h.settle();
            const auto file = out / (std::string(s.name) + (dark ? "-dark@2x.png" : "-light@2x.png"));
            if (!h.savePng(file)) {
                std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
                return 1;
            }
            std::printf("wrote %s\n", file.string().c_str());
            d->stop();
        }
    }
    return 0;
}
