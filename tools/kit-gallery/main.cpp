// kit-gallery: one window that shows every element and modifier of the UI kit, so the kit's look can be
// checked by eye (and screenshotted under Xvfb by scripts/kit_gallery_screenshots.sh).
//
//   kit-gallery [--light | --dark] [--quit-after MS]
//
// --light / --dark install the kit's own light or dark theme; without either the window follows the
// system appearance. --quit-after quits the application MS milliseconds after start.
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "gallery.h"
#include "kit/theme.h"
#include "kit/window.h"

namespace {

using namespace gallery;

void titleStrip(Ui& ui, State& st, const Assets& a) {
    const kit::Theme& t = ui.theme();
    const kit::TitleBarInsets in = ui.window().titleBarInsets();
    const float h = in.height > 0 ? in.height : 44;
    ui.row()
        .fillWidth()
        .height(h)
        .padding(0, in.right + 8, 0, in.left + 14)
        .gap(8)
        .centerY()
        .borderBottom(1, t.border)
        .dragsWindow()([&] {
            ui.icon(a.upload).fontSize(16).color(t.accent).label("TessraDrop");
            ui.text("Kit gallery · 组件一览").weight(kit::Weight::Semibold).singleLine().grow(1);
            ui.text(st.dark ? "Dark" : "Light").fontSize(11).color(t.mutedText).singleLine();
            ui.toggle(st.dark).label("Dark theme").tooltip("Switch between the light and dark theme");
        });
}

void view(Ui& ui, State& st, const Assets& a) {
    ui.setTheme(st.dark ? kit::darkTheme() : kit::lightTheme());
    ui.column().fill()([&] {
        titleStrip(ui, st, a);
        ui.vscroll().fill().padding(10, 14, 14, 14).gap(10)([&] {
            textCard(ui);
            glassCard(ui);
            controlsCard(ui, st, a);
            bordersCard(ui);
            mediaCard(ui, a);
            drawCard(ui);
            layoutCard(ui);
            scrollCard(ui);
        });
    });
}

std::optional<int> parseInt(std::string_view s) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<bool> dark;
    std::optional<int> quitAfter;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--dark")
            dark = true;
        else if (arg == "--light")
            dark = false;
        else if (arg == "--quit-after" && i + 1 < argc) {
            quitAfter = parseInt(argv[++i]);
            if (!quitAfter) {
                std::fprintf(stderr, "kit-gallery: --quit-after expects milliseconds\n");
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            std::printf("usage: kit-gallery [--light | --dark] [--quit-after MS]\n");
            return 0;
        }
        // Anything else is left to Qt (-platform, -style, …).
    }

    kit::App app(argc, argv, {.name = "kit-gallery", .version = "0.1.0"});
    const Assets assets = loadAssets();  // once the application exists
    State st;
    st.dark = dark.value_or(app.theme().dark);

    app.openWindow({.title = "kit gallery",
                                          .size = {440, 760},
                                          .minSize = {360, 300},
                                          .titleBar = kit::TitleBar::HiddenInset,
                                          .titleBarHeight = 44,
                                          .devTools = true},
                                         [&](Ui& ui) { view(ui, st, assets); });
    if (quitAfter) QTimer::singleShot(*quitAfter, [&app] { app.quit(); });
    return app.exec();
}
