/*
 * Runs the application: it owns the windows, queues work for the UI thread, drives the animation
 * timer and carries out the shutdown. Other threads reach it through a mutex-guarded queue and
 * queued calls on the dispatcher object, so tasks, redraws and window deletion happen on the
 * thread that built the application. Tasks go from the queue into a batch, run there, and end in
 * at most one redraw of all windows. Every way of ending meets in a shutdown that runs once,
 * releases blocked workers and then closes the windows. With a harness set, clock, appearance,
 * clipboard and URL opening come from it instead of the desktop.
 */
#include "kit/app.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "kit/a11y.h"
#include "kit/harness.h"
#include "kit/host_widget.h"
#include "kit/platform.h"
#include "kit/scene.h"
#include "kit/text.h"
#include "kit/window.h"

namespace kit {

namespace {
// The steady clock never jumps when the system time is changed, so differences between two
// readings stay usable for animation.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// A worker blocked in postAndWait waits on one of these until its task ran or was dropped.
struct App::Waiter {
    enum State { Pending, Ran, Cancelled };
    std::mutex m;
    std::condition_variable cv;
    State state = Pending;
    void set(State s) {
        {
            std::lock_guard l(m);
            // The first outcome wins: once a task is marked Ran, the Cancelled from its item's
            // destructor changes nothing.
            if (state != Pending) return;
            state = s;
        }
        cv.notify_all();
    }
    State wait() {
        std::unique_lock l(m);
        // The predicate covers an outcome set before the worker got here as well as spurious
        // wake-ups.
        cv.wait(l, [&] { return state != Pending; });
        return state;
    }
};

// A queued task; destroying one that never ran releases its waiter, on every path.
struct App::Item {
    Task task;
    std::shared_ptr<Waiter> waiter;
    AfterTask after = AfterTask::RedrawAll;
    Item(Task t, std::shared_ptr<Waiter> w, AfterTask a = AfterTask::RedrawAll)
        : task(std::move(t)), waiter(std::move(w)), after(a) {}
    // Moving empties the source's waiter, so items relocated by a growing vector or a moved-from
    // item do not cancel the task.
    Item(Item&&) noexcept = default;
    Item& operator=(Item&&) noexcept = default;
    ~Item() {
        if (waiter) waiter->set(Waiter::Cancelled);
    }
};

App::App(int& argc, char** argv, AppInfo info) : info_(std::move(info)) {
    // Qt accepts the rounding policy only before the application object exists, so this comes
    // first.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    if (!QCoreApplication::instance()) qapp_ = std::make_unique<QApplication>(argc, argv);
    beginLoadingFonts();  // on the second processor, while this one goes on to the first window
    QApplication::setApplicationName(QString::fromStdString(info_.name));
    QApplication::setOrganizationName(QString::fromStdString(info_.organization));
    QApplication::setApplicationVersion(QString::fromStdString(info_.version));
    QApplication::setQuitOnLastWindowClosed(false);  // the kit decides, after its own shutdown steps
    // Its thread counts as the UI thread: queued calls land there, and postAndWait compares
    // against it to decide whether to run inline.
    dispatcher_ = std::make_unique<QObject>();
    animation_ = std::make_unique<QTimer>();
    animation_->setTimerType(Qt::PreciseTimer);
    animation_->setInterval(16);
    QObject::connect(animation_.get(), &QTimer::timeout, [this] { tick(); });
    // The session is ending: a quit that cannot be refused.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, [this](QSessionManager&) { beginShutdown(); });
    platform_ = makePlatformHooks();
    platform_->watch([this] { appearanceChanged(); });
    installAccessibility();
    // Makes now() count from about zero.
    started_ = steadySeconds();
    applyTheme();
}

// Leaves the timer and the platform hooks null, which is why startAnimation, beginShutdown,
// appearance and reducedMotion test for them.
App::App(AppInfo info, Harness& harness) : info_(std::move(info)), harness_(&harness) {
    dispatcher_ = std::make_unique<QObject>();
    applyTheme();
}

App::~App() {
    // Expires the popup handles first, so a handle destroyed while the windows go finds no
    // application and does nothing.
    self_.reset();
    beginShutdown();
    windows_.clear();
}

int App::exec() {
    const int code = QCoreApplication::exec();
    beginShutdown();  // whatever ended the loop, no worker may stay blocked
    return code;
}

double App::now() const {
    return harness_ ? harness_->clock() : steadySeconds() - started_;
}

Appearance App::appearance() const {
    if (harness_) return harness_->options().dark ? Appearance::Dark : Appearance::Light;
    return platform_ ? platform_->appearance() : Appearance::Light;
}

bool App::reducedMotion() const {
    if (harness_) return harness_->options().reducedMotion;
    return platform_ && platform_->reducedMotion();
}

void App::appearanceChanged() {
    applyTheme();
    markAllWindows();
}

void App::applyTheme() {
    theme_ = defaultTheme(appearance());
}

Window& App::openWindow(WindowOptions options, View view, WindowEvents events) {
    auto w = std::make_unique<Window>(*this, nextWindowId_++, Window::Role::Main, std::move(options), std::move(view),
                                      std::move(events));
    // The reference survives growth of windows_, which moves only the owning pointers; it ends
    // when the closed window is reaped.
    Window& ref = *w;
    windows_.push_back(std::move(w));
    ref.show();
    return ref;
}

Popup App::openPopup(Window& owner, PopupOptions options, View view, std::function<void()> closed) {
    const std::uint64_t id = nextWindowId_++;
    WindowOptions wo;
    // With height 0 the popup is placed as if it were 40 high.
    wo.size = {options.width, options.height > 0 ? options.height : 40};
    // Bottom-start below the anchor; above it when there is no room below; kept on the screen.
    Point at{options.anchor.x, options.anchor.bottom() + options.gap};
    // Without a host to name a screen, the bounds are so large that they hardly limit anything.
    Rect screen{0, 0, 1e6f, 1e6f};
    if (owner.host()) {
        if (QScreen* s = owner.host()->screen()) {
            const QRect g = s->availableGeometry();
            screen = {static_cast<float>(g.x()), static_cast<float>(g.y()), static_cast<float>(g.width()),
                      static_cast<float>(g.height())};
        }
    }
    // For example, an anchor from 700 to 730 with gap 4 puts the popup at 734; at height 300 it
    // would end at 1034, so on a screen ending at 1000 it moves to 700 - 4 - 300 = 396.
    if (at.y + wo.size.h > screen.bottom()) at.y = options.anchor.y - options.gap - wo.size.h;
    // On a screen from 0 to 1920, a popup 240 wide gets an x of at most 1680. The inner max keeps
    // the upper limit from falling below the lower one, which std::clamp requires, when the popup
    // is wider than the screen.
    at.x = std::clamp(at.x, screen.x, std::max(screen.x, screen.right() - wo.size.w));
    // Construct with the popup options in place, since the host reads them.
    auto w = std::unique_ptr<Window>(new Window(*this, id, Window::Role::Popup, wo, {}, {}));
    w->owner = &owner;
    w->popup = options;
    w->popupClosed = std::move(closed);
    w->scene().setView(std::move(view));
    if (HostWidget* h = w->host(); h && owner.host()) h->becomePopup(*owner.host());
    w->moveTo(at);
    Window& ref = *w;
    windows_.push_back(std::move(w));
    ref.show();
    return Popup(self_, id);
}

Window* App::findWindow(std::uint64_t id) const {
    for (const auto& w : windows_)
        if (w->id() == id && !w->isClosed()) return w.get();
    return nullptr;
}

void App::closeWindow(std::uint64_t id) {
    (void)id;
    // Deleted later: a window usually closes from inside its own event handler or frame.
    QMetaObject::invokeMethod(
        dispatcher_.get(), [this] { reapClosed(); }, Qt::QueuedConnection);
    // Only main windows keep the application running; open popups do not. The queued quit still
    // asks quitRequested, so it can be refused.
    if (info_.quitOnLastWindowClosed && !shuttingDown() &&
        std::ranges::none_of(windows_, [](const auto& w) { return w->role() == Window::Role::Main && !w->isClosed(); }))
        QMetaObject::invokeMethod(
            dispatcher_.get(), [this] { quit(); }, Qt::QueuedConnection);
}

void App::reapClosed() {
    // Removes every closed window at once, so when several closes queue several calls, the later
    // ones simply find nothing.
    std::erase_if(windows_, [](const auto& w) { return w->isClosed(); });
}

void App::markAllWindows() {
    for (const auto& w : windows_)
        if (!w->isClosed()) w->redraw();
}

void App::redraw() {
    if (redrawRequested_.exchange(true)) return;  // one wake-up for a burst of requests
    QMetaObject::invokeMethod(
        dispatcher_.get(),
        [this] {
            // Cleared before marking, so a request arriving meanwhile queues a new wake-up instead
            // of being lost.
            redrawRequested_ = false;
            markAllWindows();
        },
        Qt::QueuedConnection);
}

void App::post(Task t) {
    std::lock_guard l(queueMutex_);
    // Checked under the same lock that beginShutdown holds to set the flag and empty the queue, so
    // no task can slip in afterwards and stay there.
    if (shuttingDown_) return;
    queue_.emplace_back(std::move(t), nullptr);
    // Only the first task in an empty queue needs a wake-up, because drain takes everything queued
    // by then.
    if (queue_.size() == 1)
        QMetaObject::invokeMethod(
            dispatcher_.get(), [this] { drain(); }, Qt::QueuedConnection);
}

bool App::postAndWait(Task t, AfterTask after) {
    if (dispatcher_->thread() == QThread::currentThread()) {  // on the UI thread: run inline, no self-deadlock
        if (shuttingDown_) return false;
        t();
        if (after == AfterTask::RedrawAll) markAllWindows();
        return true;
    }
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard l(queueMutex_);
        if (shuttingDown_) return false;
        queue_.emplace_back(std::move(t), waiter, after);
        if (queue_.size() == 1)
            QMetaObject::invokeMethod(
                dispatcher_.get(), [this] { drain(); }, Qt::QueuedConnection);
    }
    // Blocks until drain has run the task or its item is destroyed. A queued task that throws a
    // std::exception still yields true, since drain catches it; one run inline passes its
    // exception to the caller.
    return waiter->wait() == Waiter::Ran;
}

void App::drain() {
    std::vector<Item> batch;
    {
        std::lock_guard l(queueMutex_);
        // Tasks run without the lock, so they may post more. Those enter the emptied queue and
        // bring their own wake-up.
        batch.swap(queue_);
    }
    if (batch.empty()) return;
    bool redraw = false;
    for (Item& item : batch) {
        if (shuttingDown_) break;  // the rest is released as cancelled
        try {
            item.task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kit: a posted task failed: %s\n", e.what());
        }
        // Frees the worker right after its own task, without waiting for the rest of the batch.
        if (auto w = std::exchange(item.waiter, nullptr)) w->set(Waiter::Ran);
        redraw = redraw || item.after == AfterTask::RedrawAll;
    }
    if (redraw) markAllWindows();
}

void App::quit() {
    if (shuttingDown_) return;
    // Without a quitRequested callback, quitting counts as accepted.
    if (quitRequested && !quitRequested()) return;
    beginShutdown();
}

void App::beginShutdown() {
    // Reached from quit, the end of exec, the session ending and the destructor; only the first
    // call does the work.
    if (quitting_) return;
    quitting_ = true;
    std::vector<Item> dropped;
    {
        std::lock_guard l(queueMutex_);
        shuttingDown_ = true;
        dropped.swap(queue_);
    }
    // Done outside the lock: destroying a task can run code of its captures, and a post from there
    // would deadlock on the mutex.
    dropped.clear();  // releases every waiter
    stop_.request_stop();
    if (animation_) animation_->stop();
    // Popups close before the windows that own them. The second loop visits the popups again, so
    // finishClose has to tolerate a repeated call.
    for (const auto& w : windows_)
        if (w->role() == Window::Role::Popup) w->finishClose();
    for (const auto& w : windows_) w->finishClose();
    if (!harness_) QCoreApplication::exit(0);
}

void App::startAnimation() {
    // Starting an active QTimer restarts its interval, so repeated calls could keep postponing the
    // tick.
    if (animation_ && !animation_->isActive()) animation_->start();
}

void App::tick() {
    bool any = false;
    for (const auto& w : windows_) {
        // A hidden or minimised window draws nothing; it gets a frame again when it shows.
        if (w->isClosed() || !w->scene().animating() || !w->onScreen()) continue;
        // Set before the interval check, so a window that skips this tick still keeps the timer
        // running.
        any = true;
        // A slower animation skips ticks; 4 ms of slack absorbs the timer's jitter.
        if (now() - w->scene().frameTime() + 0.004 < w->scene().animationInterval()) continue;
        w->redraw(FrameCause::Animation);
    }
    if (!any) animation_->stop();  // nothing animates: an idle application runs no timer
}

namespace {
// The entries the kit puts into a standard menu that comes without its own items. The interface
// language of the kit's windows is Simplified Chinese. There is no editable text in kit windows, so
// the edit entries are shown disabled.
std::vector<MenuEntry> standardEntries(MenuRole role) {
    switch (role) {
        case MenuRole::App:
            return {{"kit.quit", "退出", "Ctrl+Q"}};
        case MenuRole::Edit:
            // The fourth value is the enabled flag; the entry with empty texts sets the sixth,
            // which makes it a separator.
            return {{"kit.undo", "撤销", "Ctrl+Z", false},     {"kit.redo", "重做", "Ctrl+Shift+Z", false},
                    {"", "", "", true, false, true},           {"kit.cut", "剪切", "Ctrl+X", false},
                    {"kit.copy", "复制", "Ctrl+C", false},     {"kit.paste", "粘贴", "Ctrl+V", false},
                    {"kit.selectAll", "全选", "Ctrl+A", false}};
        case MenuRole::Window:
            return {{"kit.minimize", "最小化", "Ctrl+M"}, {"kit.zoom", "缩放"}};
        default:
            return {};
    }
}
std::string standardTitle(MenuRole role) {
    switch (role) {
        case MenuRole::App:
            return "文件";
        case MenuRole::Edit:
            return "编辑";
        case MenuRole::Window:
            return "窗口";
        case MenuRole::Help:
            return "帮助";
        // File, View and Custom menus have no standard title and keep an empty one.
        default:
            return {};
    }
}
}  // namespace

void App::setMenuBar(std::vector<MenuDef> menus, std::function<void(std::string_view)> chosen) {
    for (MenuDef& m : menus) {
        // Title and items are filled in separately, so a menu may bring its own title and still
        // get the standard entries.
        if (m.title.empty()) m.title = standardTitle(m.role);
        if (m.items.empty()) m.items = standardEntries(m.role);
    }
    menuBar_ = std::move(menus);
    menuChosen_ = std::move(chosen);
    // Comes after menuBar_ is replaced, so windows that are already open can pick up the new
    // menus.
    for (const auto& w : windows_) w->installShortcuts();
}

void App::chooseMenuEntry(std::string_view id) {
    Window* main = nullptr;
    // With several main windows, the one opened last is taken, as windows_ keeps the order of
    // opening.
    for (const auto& w : windows_)
        if (w->role() == Window::Role::Main && !w->isClosed()) main = w.get();
    if (id == "kit.quit") {
        quit();
    } else if (id == "kit.minimize" || id == "kit.zoom") {
        if (main && main->host()) {
            QWidget* h = main->host();
            if (id == "kit.minimize")
                h->showMinimized();
            else
                h->isMaximized() ? h->showNormal() : h->showMaximized();
        }
    } else if (menuChosen_) {
        // Every id not handled above goes to the application, including kit.copy and the other
        // edit entries.
        menuChosen_(id);
    }
    markAllWindows();
}

void App::openUrl(std::string_view url, std::function<void(std::string_view)> failed) {
    // The reasons complete the user's message "无法打开浏览器：…".
    auto fail = [&](const std::string& why) {
        if (failed) failed(why);
    };
    if (harness_) {
        // A configured error makes the call fail, and the URL is then not recorded.
        if (!harness_->options().openUrlError.empty()) return fail(harness_->options().openUrlError);
        harness_->recordUrl(std::string(url));
        return;
    }
    const QUrl u(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    if (!u.isValid()) return fail("地址无效");  // not repeated: a login address carries its secret
    if (!QDesktopServices::openUrl(u)) fail("系统没有能打开这个地址的程序");
}

std::string App::clipboardText() const {
    if (harness_) return harness_->clipboard;
    return QGuiApplication::clipboard()->text().toStdString();
}

void App::setClipboardText(std::string_view text) {
    if (harness_) {
        harness_->clipboard = std::string(text);
        return;
    }
    // The length is passed along because a string_view need not end in a null character.
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// ---- Popup ----

Popup& Popup::operator=(Popup&& o) noexcept {
    if (this != &o) {
        // Closes the popup held so far, which would otherwise stay open without a handle. The
        // self-assignment test keeps this from closing the popup being assigned.
        close();
        app_ = std::move(o.app_);
        id_ = std::exchange(o.id_, 0);
    }
    return *this;
}

App* Popup::app() const {
    // Locking keeps only the shared pointer cell alive, not the application, so the result is for
    // immediate use.
    const auto alive = app_.lock();
    return alive ? *alive : nullptr;
}

Popup::~Popup() {
    close();
}

Popup::operator bool() const {
    return window() != nullptr;
}

Window* Popup::window() const {
    App* a = app();
    // Looked up by id each time, since a stored pointer would dangle once the window is reaped.
    // Ids start at 1, so an emptied handle with id 0 matches nothing.
    return a ? a->findWindow(id_) : nullptr;
}

void Popup::close() {
    if (Window* w = window()) {
        // A close from inside the popup's own frame takes effect when that frame ends.
        w->closeAfterFrame = true;
        w->redraw();
    }
    // The handle is empty at once, even though the window itself may stay open until its frame
    // ends.
    app_.reset();
    id_ = 0;
}

void Popup::setAnchor(Rect r) {
    Window* w = window();
    if (!w) return;
    // Keeps the stored anchor in step with the position, with the gap chosen when the popup was
    // opened.
    w->popup.anchor = r;
    w->moveTo({r.x, r.bottom() + w->popup.gap});
}

}  // namespace kit
