// Renders the desktop window's content through the kit's headless harness, exactly as the window paints
// it, in the light and the dark look at device pixel ratio 2:
//   window-screenshots OUTPUT_FOLDER
// writes <screen>-light@2x.png and <screen>-dark@2x.png there for every screen of the table below (some
// only in the light look). Team and project icons and the avatar are downloaded from an in-process
// devservice, as the program downloads them; an open list popup is drawn over the window where the
// window system would show it.
#include <fmt/format.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "devservice.h"
#include "kit/harness.h"
#include "kit/window.h"
#include "ui/resources.h"
#include "ui/root_view.h"
#include "update/dialogs.h"
#include "update/service.h"

namespace {

// What the table's setups share: one devservice serves the whole run, so pictures are fetched from
// it again for each shot while the server starts once. The service pointer isn't owned; main
// declares the service before this record, so it outlives every use.
struct world {
    std::string pictures;  // the devservice's address
    devservice::Service* service = nullptr;
};

// The update service of an installation in a temporary folder, against the devservice's feed of a
// newer release signed with a key made for this run: its offer dialog shown over the window.
class updateOffer {
public:
    // Each early return leaves service_ empty, and the screenshot is then taken without the
    // dialog. The parent window is looked up through a callable when the dialog host asks for it.
    updateOffer(kit::Harness& h, devservice::Service& service) : dialogs_(h.app(), [&h] { return &h.window(); }) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessradrop-screenshot-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer. If it
        // fails, root_ stays empty, and the destructor takes that to mean there is nothing to
        // delete.
        if (!::mkdtemp(pattern.data())) return;
        root_ = pattern;
        std::filesystem::create_directories(root_ / "bin");
        std::filesystem::create_directories(root_ / "share/tessradrop");
        // The temporary stream creates an empty file and closes it at the end of the statement, so
        // the installation is complete on disk before the service is registered with these paths.
        std::ofstream(root_ / "bin/tessradrop") << "";
        std::ofstream(root_ / "share/tessradrop/release") << TESSRADROP_VERSION;
        const auto [privateKey, publicKey] = devservice::newUpdateKey();
        if (!service.publishUpdate({.version = "0.2.0",
                                    .notes = "设置页新增软件更新开关；上传大型原型更稳定；修复深色模式下的若干显示问题。",
                                    .package = "PK",
                                    .privateKey = privateKey}))
            return;
        // Both callbacks refer to objects outside the service: post to the harness and show to
        // this object's dialogs_. The service must therefore be gone before either of them is.
        auto s = update::Service::Register({.appName = "TessraDrop",
                                            .version = TESSRADROP_VERSION,
                                            .feedURL = service.updateUrl("update-linux-amd64.json"),
                                            .publicKey = publicKey,
                                            .executable = root_ / "bin/tessradrop",
                                            .stateFile = root_ / "update.json",
                                            .post = [&h](std::function<void()> step) { h.app().post(std::move(step)); },
                                            .show = [this](update::Dialog d) {
                                                // Dialogs with another title are dropped, so the
                                                // wait below ends on the offer and not on some other
                                                // message.
                                                if (d.title == "发现新版本") dialogs_.show(std::move(d));
                                            }});
        if (!s) return;
        service_ = std::move(*s);
        service_->checkNow();
        // The check's outcome comes back through steps posted to the harness app, so the loop
        // keeps settling it instead of blocking. A thousand rounds of 10 ms give the popup at
        // least ten seconds to appear; after that the shot goes ahead without it.
        for (int i = 0; i < 1000 && !h.popup(); ++i) {
            h.settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The service goes first, while dialogs_ and the folder it was registered with still exist.
    // Removal errors land in ec, because a destructor must not throw over a leftover temporary
    // file.
    ~updateOffer() {
        service_.reset();
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }

private:
    update::DialogHost dialogs_;
    std::filesystem::path root_;
    std::unique_ptr<update::Service> service_;
};

void settingsPage(app::desktop& d) {
    d.page = "settings";
    d.updatesEnabled = true;
    d.updateChecks = true;
    // Checks are on and downloads off, so the page is drawn with the two settings in different
    // states.
    d.updateDownloads = false;
}

// A project without a role argument keeps Role empty, which differs from a role of 0.
tessra::Item project(std::string id, std::string name, std::string icon, std::optional<int> role = {}) {
    return {.Icon = std::move(icon), .ID = std::move(id), .Name = std::move(name), .Role = role};
}

axure::Preview preview(std::string root, std::string fileName, int pages) {
    axure::Preview p;
    p.Root = std::move(root);
    p.FileName = std::move(fileName);
    // The pages are default-constructed and only their number carries meaning. The count must not
    // be negative, since the cast would turn it into a huge size.
    p.Pages.resize(static_cast<std::size_t>(pages));
    return p;
}

// A signed-in designer in a team whose projects carry an icon of every kind of reference.
void signedIn(app::desktop& d, const world& w) {
    d.state.Auth.Token = "screenshot";
    d.iconHost = w.pictures;
    d.state.Auth.User.Name = "设计师小王";
    d.avatar = app::fetchPicture(d.ctx, w.pictures + "/avatars/designer.png", std::chrono::seconds(5));
    d.teams = {{.Icon = "Ems:1F3A8", .ID = "t1", .Name = "体验设计部"}};
    d.teamID = "t1";
    // The order matters: the long-names screen renames the front project and then selects p1, so
    // p1 must stay first. p6 has neither an icon nor an empty role, and the read-only screen
    // selects it for that role.
    d.projects = {project("p1", "官网改版", w.pictures + "/avatars/designer.png"),
                  project("p2", "移动端 App", "Ems:1F4F1"),
                  project("p3", "管理后台", R"(Icon:{"__p": ")" + w.pictures + R"(/avatars/", "72": "viewer.jpg"})"),
                  project("p4", "设计系统", "ri:palette-line"),
                  project("p5", "营销活动", "Icon:brand:star"),
                  project("p6", "品牌手册", "", 32)};
    for (const auto* items : {&d.teams, &d.projects})
        for (const tessra::Item& item : *items) {
            // An empty address means there is nothing to download for that reference, so it is
            // skipped. The cache is keyed by the reference itself, not by the address, so items
            // with equal references share one entry; a failed download leaves no entry.
            const std::string address = app::selectionIconURL(item.Icon, w.pictures);
            if (address.empty()) continue;
            if (auto icon = app::fetchSelectionIcon(d.ctx, address)) d.iconCache[item.Icon] = std::move(*icon);
        }
}

// A name of `characters` Chinese characters (three bytes each): as long as names from outside come.
std::string longName(std::size_t characters) {
    // 31 characters, or 93 bytes. For 200 characters the loop stops at seven repeats, 651 bytes,
    // and the cut at 600 falls between characters because each one takes exactly three bytes. A
    // shorter or longer encoded character in this text would break that.
    const std::string part = "二零二六年第四季度会员中心与积分商城改版交互说明及评审意见汇总";
    std::string name;
    while (name.size() < characters * 3) name += part;
    return name.substr(0, characters * 3);
}

void withPreviews(app::desktop& d) {
    d.previews = {preview("http://127.0.0.1:32767/", "官网首页改版.rp", 18), preview("http://127.0.0.1:32768/", "", 6),
                  preview("http://127.0.0.1:32769/", "会员中心交互稿.rp", 42)};
    // Ticks are keyed by the preview's address. This one is also the preview without a file name,
    // so one row covers both cases.
    d.checkedPreviews["http://127.0.0.1:32768/"] = false;
}

// `count` previews with names and page counts of every length, the third left unticked.
void withManyPreviews(app::desktop& d, int count) {
    const char* names[] = {"官网首页改版", "会员中心交互稿", "", "订单流程", "数据看板（第二版）", "活动页"};
    for (int i = 0; i < count; ++i) {
        const std::string name = names[i % 6];
        // Page counts run through 3 + (i * 7) % 40, so they stay between 3 and 42: i = 0 gives 3,
        // i = 5 gives 38, i = 6 wraps to 5. Every sixth name, starting with the third, is empty
        // and stays empty, without a number or extension.
        d.previews.push_back(preview(fmt::format("http://127.0.0.1:{}/", 32767 + i),
                                     name.empty() ? "" : fmt::format("{} {}.rp", name, i + 1), 3 + (i * 7) % 40));
    }
    // 32767 + 2, the third preview, which is also the first one without a name.
    d.checkedPreviews["http://127.0.0.1:32769/"] = false;
}

// A batch half-way through its second prototype.
void uploading(app::desktop& d, const world& w) {
    signedIn(d, w);
    withPreviews(d);
    d.projectID = "p1";
    d.page = "progress";
    d.uploading = true;
    d.uploadTotal = 2;
    d.progress = {.Stage = "uploading", .Detail = "2 / 2 · 会员中心交互稿.rp · 正在上传 __dovo_html.zip", .Fraction = 0.46};
}

tessra::Result saved(std::string id, std::string name, int pages, std::int64_t bytes) {
    // Designated initialisers are evaluated in order, so the address is built from id before id is
    // moved away. The file count is nine per page: 18 pages give 162 files.
    return {.URL = "https://tessra.example/project/p1/f1/" + id, .ID = std::move(id), .Count = pages * 9,
            .PageCount = pages, .Bytes = bytes, .Name = std::move(name)};
}

// The outcome of a batch into "官网改版 / 交互稿".
void ended(app::desktop& d, const world& w, std::vector<tessra::Result> results, std::string error, int total) {
    signedIn(d, w);
    withPreviews(d);
    d.projectID = "p1";
    d.parentID = "f1";
    d.folderName = "交互稿";
    d.page = "result";
    d.results = std::move(results);
    // Assignment runs from right to left: err takes the text and uploadError copies it, so both
    // hold the same message. An empty text stands for a batch without an error.
    d.uploadError = d.err = std::move(error);
    d.uploadTotal = total;
}

// One row of the table. main calls setup before the first frame, act once that frame has settled,
// and happen last; empty act and happen are skipped.
struct shot {
    const char* name;
    bool darkToo;
    std::function<void(app::desktop&, const world&)> setup;  // brings the record into the screen's state
    std::function<void(kit::Harness&)> act = {};                // then what the user does, if anything
    // Or what the world does meanwhile, kept until the screenshot is taken.
    std::function<std::shared_ptr<void>(kit::Harness&, const world&)> happen = {};
};

// The name becomes the start of the file name, so it must be unique, or a later shot overwrites an
// earlier one.
const shot shots[] = {
    {"login", true, [](app::desktop&, const world&) {}},
    {"login-pending", true,
     [](app::desktop& d, const world&) { d.pending = std::make_shared<const tessra::PendingLogin>(); }},
    {"main", true,
     [](app::desktop& d, const world& w) {
         signedIn(d, w);
         withPreviews(d);
         d.projectID = "p1";
     }},
    {"main-many", true,
     [](app::desktop& d, const world& w) {
         signedIn(d, w);
         withManyPreviews(d, 50);
         d.projectID = "p6";
         d.err = "无法获取项目列表：连接服务器超时，请检查网络后重试";
     }},
    {"main-disabled", true,
     [](app::desktop& d, const world& w) {
         signedIn(d, w);
         withPreviews(d);
         d.projectID = "p1";
         d.scanning = true;
         d.busy = true;
     }},
    {"main-empty", true, [](app::desktop& d, const world& w) { signedIn(d, w); }},
    {"main-long-names", false,
     [](app::desktop& d, const world& w) {
         signedIn(d, w);
         // One 200-character name goes to the user, the team, the first project and the folder at
         // once. signedIn must have filled the lists before, since front() on an empty vector is
         // undefined.
         d.state.Auth.User.Name = d.teams.front().Name = d.projects.front().Name = d.folderName = longName(200);
         d.projectID = "p1";
         for (int i = 1; i <= 3; ++i) {
             d.previews.push_back(preview(fmt::format("http://127.0.0.1:{}/", 32766 + i), longName(195) + fmt::format("{:02}.rp", i), 12));
         }
     }},
    {"main-readonly", false,
     [](app::desktop& d, const world& w) {
         signedIn(d, w);
         withPreviews(d);
         d.projectID = "p6";
     }},
    {"picker", true,
     [](app::desktop& d, const world& w) {
         signedIn(d, w);
         withPreviews(d);
         d.projectID = "p1";
     },
     [](kit::Harness& h) { h.click(kit::Query::label("官网改版")); }},
    {"folders", true,
     [](app::desktop& d, const world& w) {
         signedIn(d, w);
         d.projectID = "p1";
         // The last step of the path and folderParent below must name the same folder, here f1.
         d.folderDraftPath = {{.ID = "f0", .Name = "[default-unorganizedDir]", .IsDir = true},
                              {.ID = "f1", .Name = "交互稿", .IsDir = true}};
         d.folderParent = "f1";
         // The last entry leaves IsDir unset, so the list also holds something that isn't a
         // folder.
         d.folders = {{.ID = "f2", .Name = "首页", .IsDir = true},
                      {.ID = "f3", .Name = "详情页", .IsDir = true},
                      {.ID = "f4", .Name = "组件与规范", .IsDir = true},
                      {.ID = "f5", .Name = "说明.txt"}};
         d.page = "folders";
     }},
    {"folders-many", true,
     [](app::desktop& d, const world& w) {
         signedIn(d, w);
         d.projectID = "p1";
         for (int i = 0; i < 60; ++i)
             d.folders.push_back({.ID = fmt::format("f{}", i), .Name = fmt::format("第 {} 轮评审", i + 1), .IsDir = true});
         d.page = "folders";
         d.err = "无法获取文件夹列表：服务器返回 502 Bad Gateway";
     }},
    {"progress", true, uploading},
    {"progress-finishing", false,
     [](app::desktop& d, const world& w) {
         uploading(d, w);
         // Starts from the uploading screen and overrides what differs; the page, the team, the
         // previews and the total stay as that setup left them.
         d.uploading = false;
         d.progress = {.Stage = "saving", .Detail = "上传完成", .Fraction = 1};
         d.displayFraction = 0.985;
         d.finishing = true;
         d.progressTick = d.now();
         d.finishAt = d.now() - 0.2;  // half-way: the check mark growing, the texts fading
     }},
    {"result", true,
     [](app::desktop& d, const world& w) {
         ended(d, w, {saved("n1", "官网首页改版.rp", 18, 2500000), saved("n2", "会员中心交互稿.rp", 42, 7340032)}, "", 2);
         // Must follow ended, which moves the results into the record. The copied address equals
         // that of the second result, so the copied state belongs to that one.
         d.copiedURL = d.results[1].URL;
     }},
    {"result-partial", false,
     [](app::desktop& d, const world& w) {
         ended(d, w, {saved("n1", "官网首页改版.rp", 18, 2500000)}, "会员中心交互稿.rp：团队存储空间已满，请清理后重试", 2);
     }},
    {"result-cancelled", false, [](app::desktop& d, const world& w) { ended(d, w, {}, "上传已取消", 2); }},
    {"result-long-names", false,
     [](app::desktop& d, const world& w) {
         std::vector<tessra::Result> results;
         for (int i = 1; i <= 3; ++i) {  // 200 characters: 195, then "01.rp"
             results.push_back(saved(fmt::format("n{}", i), longName(195) + fmt::format("{:02}.rp", i), 10 * i, 1048576LL * 3 * i + 512));
         }
         ended(d, w, std::move(results), "", 3);
         // ended writes its own short folder name, so the long one has to be set after it.
         d.folderName = longName(200);
     }},
    {"settings", true,
     [](app::desktop& d, const world& w) {
         signedIn(d, w);
         settingsPage(d);
     }},
    {"settings-signed-out", false, [](app::desktop& d, const world&) { settingsPage(d); }},
    {"settings-update-available", false,
     [](app::desktop& d, const world& w) {
         signedIn(d, w);
         settingsPage(d);
     },
     {},
     [](kit::Harness& h, const world& w) { return std::make_shared<updateOffer>(h, *w.service); }},
};

// The window's image with the open popup drawn where it sits, clipped to its rounded shape and edged
// with the hairline that the window system's popup shows. A popup reaching below the window gets the
// desktop drawn around it, as on the screen.
QImage composed(kit::Harness& h, bool dark) {
    kit::Surface* popup = h.popup();
    // A deep copy, so the returned image doesn't depend on the harness's buffer.
    if (!popup) return h.image().copy();
    // The popup is a surface of its own, which the window's frame doesn't paint, so it is painted
    // here before its size and image are read.
    popup->frame();
    const kit::Point at = popup->window().screenOrigin();
    const kit::Point origin = h.window().screenOrigin();
    const kit::Size size = popup->window().size();
    const QRectF shape(at.x - origin.x, at.y - origin.y, size.w, size.h);
    const kit::Size window = h.window().size();
    // Sizes are doubled for the pixel ratio. A 440 by 560 window gives 880 by 1120 pixels; a popup
    // whose bottom edge is at 600 raises the height to 2 * (600 + 16) = 1232. The width stays the
    // window's.
    QImage image(static_cast<int>(2 * window.w), static_cast<int>(2 * std::max<qreal>(window.h, shape.bottom() + 16)),
                 QImage::Format_ARGB32_Premultiplied);
    // From here the painter works in window units, so the rectangles below are not doubled again.
    image.setDevicePixelRatio(2);
    image.fill(dark ? QColor(24, 24, 32) : QColor(208, 211, 218));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QRectF(0, 0, window.w, window.h), h.image());
    QPainterPath rounded;
    rounded.addRoundedRect(shape, 10, 10);
    // Eight faint copies, each one unit lower, add up: just below the popup all eight overlap to
    // about 17 % black, while seven to eight units down only the last remains, at about 2 %.
    for (int i = 1; i <= 8; ++i)  // a soft shadow below
        p.fillPath(QPainterPath(rounded).translated(0, i), QColor(0, 0, 0, 6));
    // The clip must end before the outline is drawn, or it would cut off the outer half of the
    // line. Half a unit wide is one pixel at ratio 2.
    p.save();
    p.setClipPath(rounded);
    p.drawImage(shape, popup->image());
    p.restore();
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.drawPath(rounded);
    return image;
}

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
    // Declared ahead of everything that refers to it, and kept running until the last shot is
    // written.
    devservice::Service service;
    if (auto started = service.start(); !started) {
        std::fprintf(stderr, "devservice: %s\n", started.error().text().c_str());
        return 1;
    }
    const world w{.pictures = service.url(), .service = &service};
    ::setenv("CURL_CA_BUNDLE", service.caFile().c_str(), 1);  // the update feed is on its https storage
    // Nothing here creates the folder, so it must already exist; the first image that can't be
    // saved ends the run with 1.
    const std::filesystem::path out = argv[1];
    for (const shot& s : shots) {
        for (const bool dark : {false, true}) {
            if (dark && !s.darkToo) continue;
            base::Context ctx = base::Context::withCancel(base::Context());
            // The record needs the harness's app and the harness needs a view of the record, so
            // the pointer comes first, the view draws nothing while it is null, and the record is
            // built once the harness exists. Each shot gets both anew, so no state carries over to
            // the next.
            std::unique_ptr<app::desktop> d;
            // 2.204 s into the guide's cycle: the pointer rests on the pressed Preview button.
            kit::Harness h(
                [&](kit::Ui& ui) {
                    if (d) ui::view(ui, *d);
                },
                {.size = {440, 560},
                 .scale = 2,
                 .time = 2.204,
                 .dark = dark,
                 .insets = {0, 108, 44},
                 .version = TESSRADROP_VERSION});
            d = std::make_unique<app::desktop>(h.app(), ctx, tessra::State{},
                                               axure::Collector{base::http::Client(std::chrono::seconds(30)), {}});
            d->win = &h.window();
            s.setup(*d, w);
            // The content must be drawn and settled before act, because a click finds its target
            // by the label on screen.
            h.frame();
            h.settle();
            if (s.act) s.act(h);
            // Held until the end of this round and declared last, so it is destroyed before the
            // harness and the record it works with.
            std::shared_ptr<void> happening = s.happen ? s.happen(h, w) : nullptr;
            // Brings whatever act or happen changed into the window's image before it is composed.
            h.frame();
            const auto file = out / (std::string(s.name) + (dark ? "-dark@2x.png" : "-light@2x.png"));
            if (!composed(h, dark).save(QString::fromStdString(file.string()))) {
                std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
                return 1;
            }
            std::printf("wrote %s\n", file.string().c_str());
            // Background tasks must end before the record and the harness are destroyed. The loop
            // keeps settling the harness while it waits and has no time limit of its own.
            d->stop();
            while (!d->tasks.idle()) h.settle();
        }
    }
    return 0;
}
