/*
 * Shows how a batch ended: a status badge with title and folder link, an error banner if there is
 * an error text, the list of saved results and a button back. The outcome is not stored as such
 * but derived in each frame from the error text and the results. The entry animation hangs on one
 * number from 0 to 1, worked out once per frame and handed down, and each part eases over its own
 * stretch of it. The badge starts from the rectangle that the progress ring left in the shared
 * state, so the ring seems to turn into it.
 */
#include "ui/result_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "ui/motion.h"
#include "ui/result_list.h"
#include "ui/widgets.h"

namespace ui {

namespace {

constexpr double enterSeconds = 0.52;
constexpr float badgeSide = 54;
// The ring track's diameter over the ring box's side (104 / 152): the badge starts as large as the track.
constexpr double trackShare = 0.68421054;

// The badge's laid-out rectangle; before the first layout, where it will be: 16 below the top of the
// body, centred in it.
kit::Rect badgePlace(const kit::El& badge, const app::desktop& d) {
    const kit::Rect laid = badge.bounds();
    // If the body has no width yet either, the empty rectangle is returned, and `flyBadge` then
    // keeps its default start 90 below.
    if (laid.w > 0 || d.bodyRect.w <= 0) return laid;
    return {d.bodyRect.x + (d.bodyRect.w - badgeSide) / 2, d.bodyRect.y + 16, badgeSide, badgeSide};
}

// The badge flies from the ring's last place (or from below when that is unknown) into its own,
// shrinking from the ring track's size to its own.
void flyBadge(kit::El& badge, const app::desktop& d, double x) {
    const kit::Rect place = badgePlace(badge, d);
    kit::Point offset{0, 90};
    double scale = 1.65;
    if (const kit::Rect ring = d.progressRingRect; ring.w > 0 && place.w > 0) {
        offset = {ring.center().x - place.center().x, ring.center().y - place.center().y};
        // A ring box 152 wide gives 104 / 54, so the badge starts at about 1.93 times its size.
        // The check above also keeps this from dividing by a width of 0.
        scale = trackShare * ring.w / place.w;
    }
    const double w = easeOutCubic(x / 0.78);
    const auto left = static_cast<float>(1 - w);
    // Scale and offset run out together. With the default start and w = 0.5 the badge is at scale
    // 1.325 and 45 below its place.
    moveAfterLayout(badge, scale + (1 - scale) * w, {offset.x * left, offset.y * left});
}

// A ring that widens from the badge and fades while the entry plays.
constexpr float haloReach = 28;
void halo(kit::El& badge, double x, kit::Color c) {
    const double h = clamp01(x / 0.85);
    // At both ends there is nothing to show: the ring has not left the badge yet, or it has faded
    // out entirely.
    if (h <= 0 || h >= 1) return;
    const double e = easeOutCubic(h);
    // The ring is painted up to 28 outside the badge's own rectangle, so that reach and one more
    // unit are passed along with the callback. Halfway (e = 0.5) it is 54 + 2 · 14 = 82 wide.
    badge.draw(
        [e, c](kit::Painter& g, kit::Rect r) {
            const auto grow = static_cast<float>(haloReach * e);
            const kit::Rect ring{r.x - grow, r.y - grow, r.w + 2 * grow, r.h + 2 * grow};
            const float radius = ring.w / 2;
            g.strokeRect(ring, static_cast<float>((1 - 0.5 * e) * 2.2), c.scaleAlpha(static_cast<float>((1 - e) * 0.38)),
                         {radius, radius, radius, radius});
        },
        haloReach + 1);
}

void folderChip(kit::Ui& ui, const app::desktop& d, const palette& p) {
    const auto project = std::ranges::find(d.projects, d.projectID, &tessra::Item::ID);
    // No chip without a selected project, for an ID that is not in the list or for a project
    // without a name. The end check has to come before the name is read.
    if (d.projectID.empty() || project == d.projects.end() || project->Name.empty()) return;
    std::string label = shownName(project->Name);
    if (!d.folderName.empty()) label += " / " + shownName(d.folderName);
    const std::string address = resultFolderURL(d);
    const bool dark = ui.theme().dark;
    ui.box().padding(4, 0, 2, 0).minWidth(0)([&] {
        kit::El chip = ui.pressable()
                           .label(label)
                           .tooltip("在网页中打开文件夹")
                           .padding(6, 14)
                           .radius(14)
                           .gap(6)
                           .center()
                           .minWidth(0)
                           .disabled(address.empty());
        const bool hot = chip.hovered() && !address.empty();
        chip.background(dark ? (hot ? p.tint : p.card) : (hot ? kit::hex("#E1E4EC") : kit::hex("#ECEEF3")));
        chip([&] {
            ic(ui, "folder-fill", 14).color(p.muted);
            ui.text(label).fontSize(13).weight(kit::Weight::Medium).color(p.text).singleLine().minWidth(0);
            if (!address.empty()) ic(ui, "external-link-line", 13).color(p.muted);
        });
        if (chip.clicked()) ui.app().openUrl(address);
    });
}

}  // namespace

// Keys other than these three, "cancelled" among them, get the muted text colour.
kit::Color resultStatusColor(kit::Ui& ui, std::string_view key, const palette& p) {
    const bool dark = ui.theme().dark;
    if (key == "success") return dark ? kit::hex("#4ADE80") : kit::hex("#16A34A");
    if (key == "partial") return dark ? kit::hex("#FBBF24") : kit::hex("#D97706");
    if (key == "error") return dark ? kit::hex("#F87171") : kit::hex("#DC2626");
    return p.muted;
}

// The order of the tests decides. A cancelled batch reads as cancelled even if some prototypes
// were saved, so it has to be tested before "partial"; with neither an error text nor results the
// status is "error". Cancellation is recognised by the exact message, so that text must stay
// identical here, in `resultBannerKey` and wherever `uploadError` is set.
resultStatus resultHeaderStatus(const app::desktop& d) {
    if (d.uploadError.empty() && !d.results.empty()) return {"success", "上传成功", "check-line"};
    if (d.uploadError == "上传已取消") return {"cancelled", "上传已取消", "close-line"};
    if (!d.results.empty()) return {"partial", "部分上传完成", "error-warning-line"};
    return {"error", "上传未完成", "error-warning-line"};
}

// Unlike the header, saved results come first here: a batch cancelled after 2 of 5 prototypes has
// a "cancelled" header but a banner in the "partial" colour.
std::string_view resultBannerKey(const app::desktop& d) {
    if (!d.results.empty()) return "partial";
    return d.uploadError == "上传已取消" ? "cancelled" : "error";
}

// Gives the share of the entry that has passed, 0.25 after 0.13 s, and asks for another frame
// while it runs. At the end it clears the start time, so later calls return 1 at once and request
// no more frames. Under reduced motion the start time is left untouched.
double resultEnterProgress(kit::Ui& ui, app::desktop& d) {
    if (!d.resultEnterAt || ui.reducedMotion()) return 1;
    const double s = ui.time() - *d.resultEnterAt;
    if (s >= enterSeconds) {
        d.resultEnterAt.reset();
        return 1;
    }
    ui.animate();
    return clamp01(s / enterSeconds);
}

// A known parent folder is appended directly. Otherwise the folder is read from the first result
// whose address continues below the project: "<base>/abc/def" gives "<base>/abc". An address that
// ends after one segment names no folder and is passed over; if none fits, the project's own page
// is returned.
std::string resultFolderURL(const app::desktop& d) {
    if (d.projectID.empty()) return {};
    const std::string base = std::get<1>(d.state.Settings.Servers()) + "/project/" + d.projectID;
    if (!d.parentID.empty()) return base + "/" + d.parentID;
    // The trailing slash keeps project "12" from matching addresses of project "123".
    const std::string prefix = base + "/";
    for (const tessra::Result& r : d.results) {
        if (!r.URL.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(r.URL).substr(prefix.size());
        if (const auto slash = rest.find('/'); slash != std::string_view::npos && slash > 0)
            return prefix + std::string(rest.substr(0, slash));
    }
    return base;
}

void resultHeader(kit::Ui& ui, app::desktop& d, double x, const palette& p) {
    const resultStatus status = resultHeaderStatus(d);
    kit::Color c = resultStatusColor(ui, status.key, p);
    const bool entering = x < 1;
    // Only a success starts in the accent colour and turns into its own; the other outcomes have
    // their colour from the first frame.
    if (entering && status.key == "success")
        c = kit::mix(p.accent, c, static_cast<float>(easeOutCubic(x / 0.55)));
    ui.column().fillWidth().shrink(0).padding(10, 0, 6, 0).gap(10).centerX()([&] {
        kit::El badge = ui.key("status-badge").box().size(badgeSide, badgeSide).shrink(0).radius(badgeSide / 2).background(c.scaleAlpha(0.09f)).center();
        if (entering) {
            flyBadge(badge, d, x);
            halo(badge, x, c);
        }
        badge([&] {
            ui.box().size(40, 40).radius(20).background(c.scaleAlpha(0.16f)).border(1, c.scaleAlpha(0.32f)).center()([&] {
                kit::El icon = ic(ui, status.icon, 22).color(c);
                // The icon starts to grow at x = 0.12, from 0.4 of its size, and is opaque from
                // 0.35 on, before the growth ends at 0.77.
                if (entering)
                    icon.scale(static_cast<float>(0.4 + 0.6 * easeOutBack((x - 0.12) / 0.65)))
                        .opacity(static_cast<float>(clamp01(x / 0.35)));
            });
        });
        kit::El texts = ui.column().fillWidth().gap(8).centerX();
        if (entering) {
            // The texts rise by 10 over x = 0.08 to 0.73, behind the badge but ahead of the list.
            const double t = easeOutCubic((x - 0.08) / 0.65);
            texts.opacity(static_cast<float>(t)).translate(0, static_cast<float>(10 * (1 - t)));
        }
        texts([&] {
            heading(ui, status.title);
            if (status.key != "success")
                ui.text(fmt::format("已完成 {} / {} 份原型", d.results.size(), d.uploadTotal)).fontSize(13).color(p.muted);
            folderChip(ui, d, p);
        });
    });
}

void resultErrorBanner(kit::Ui& ui, const app::desktop& d, const palette& p) {
    const kit::Color c = resultStatusColor(ui, resultBannerKey(d), p);
    ui.row()
        .fillWidth()
        .shrink(0)
        .padding(10, 12)
        .radius(10)
        .background(c.scaleAlpha(0.1f))
        .border(1, c.scaleAlpha(0.24f))
        .gap(8)
        .centerY()([&] {
            ic(ui, "error-warning-line", 16).color(c);
            ui.column().grow(1).minWidth(0).gap(2)([&] {
                ui.text(d.uploadError).fontSize(12).wrap().fillWidth().color(p.text);
                // The hint about continuing applies only if something was saved; a batch without
                // results shows the error text alone.
                if (!d.results.empty())
                    ui.text("已完成的原型已取消勾选，返回后可继续上传其余原型。").fontSize(11).wrap().fillWidth().color(p.muted);
            });
        });
}

void resultView(kit::Ui& ui, app::desktop& d, const palette& p) {
    const double x = resultEnterProgress(ui, d);
    // The list enters over x = 0.14 to 0.86 and the back button over 0.26 to 1, so the parts
    // follow one another from top to bottom within the 0.52 s.
    const double a = easeOutCubic((x - 0.14) / 0.72);
    const double b = easeOutCubic((x - 0.26) / 0.74);
    ui.column().fillWidth().grow(1).minHeight(0).gap(12)([&] {
        resultHeader(ui, d, x, p);
        if (!d.uploadError.empty()) resultErrorBanner(ui, d, p);
        kit::El list = ui.column().fillWidth().grow(1).minHeight(0);
        // Once x is 1 neither opacity nor offset is set, so the settled screen is laid out
        // plainly.
        if (x < 1) list.opacity(static_cast<float>(a)).translate(0, static_cast<float>(14 * (1 - a)));
        list([&] { resultListCard(ui, d, p); });
        kit::El back = ui.box().fillWidth().shrink(0);
        if (x < 1) back.opacity(static_cast<float>(b)).translate(0, static_cast<float>(10 * (1 - b)));
        back([&] {
            if (glassButton(ui, "返回原型列表", "arrow-left-line", d.results.empty(), false, 38, p)) {
                // Only the page and `err` are cleared; the results and `uploadError` are left as
                // they are.
                d.page.clear();
                d.err.clear();
            }
        });
    });
}

}  // namespace ui
