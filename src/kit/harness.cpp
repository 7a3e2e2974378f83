/*
 * Drives an app from test code: it feeds pointer and key input to a window's scene, runs the
 * frames that follow, and reads back elements, menus and pixels. The Harness is itself the Surface
 * of the main window and keeps a further Surface for each popup. Input goes to the scene first and
 * then, if the option asks for it, to settleAll, which runs frames in all windows until none is
 * pending, collects menu requests and adds or drops popup surfaces. Time is a stored number that
 * setTime and advance move.
 */
#include "kit/harness.h"

#include <QApplication>
#include <QCoreApplication>
#include <stdexcept>

#include "kit/key_hash.h"
#include "kit/window.h"

namespace kit {

namespace {

// Tests need a Qt application for fonts and images; the harness makes one on the offscreen platform
// when the process has none, and keeps it for the life of the process.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    // The platform is picked while QApplication is constructed, so this has to come first; a value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "kit-harness";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // NOLINT: lives until the process ends
}

}  // namespace

Query Query::key(std::uint64_t k) {
    return {By::Key, {}, kit::keyHash(k), nullptr};
}
Query Query::key(std::string_view k) {
    return {By::Key, {}, kit::keyHash(k), nullptr};
}

// ---- Surface ----

Scene& Surface::scene() const {
    return w_->scene();
}
int Surface::frames() const {
    return scene().frames();
}

// Runs a frame even when nothing asked for one. The menu request is taken here because settleAll
// looks only at windows whose frames it runs itself.
void Surface::frame() {
    scene().requestFrame();
    scene().runFrame();
    w_->afterFrame();
    if (auto m = scene().takeMenuRequest()) menu_ = std::move(m);
    h_.settleAll(50);
}

int Surface::settle(int maxFrames) {
    return h_.settleAll(maxFrames);
}

// Pending frames count in every window, a running animation only in this one.
bool Surface::idle() const {
    return !h_.anyPending() && !scene().animating();
}

// With the option off, input leaves its frames pending and the caller runs them with settle or
// frame.
void Surface::autoSettle() {
    if (h_.options().autoSettle) h_.settleAll(50);
}

void Surface::move(Point p) {
    scene().pointerMove(p);
    autoSettle();
}

void Surface::press(Point p, MouseButton b) {
    // A press outside an open popup that takes focus closes it and goes nowhere else.
    if (w_->role() == Window::Role::Main) {
        // The loop goes on after the first match, so that all such popups of this window close
        // with one press.
        bool closed = false;
        for (const auto& win : h_.app().windows())
            if (win->role() == Window::Role::Popup && !win->isClosed() && win->popup.takesFocus && win->owner == w_) {
                win->finishClose();
                closed = true;
            }
        if (closed) {
            // The scene never saw this press, so the release that belongs to it must be dropped as
            // well.
            swallowRelease_ = true;
            autoSettle();
            return;
        }
    }
    scene().press(p, b);
    autoSettle();
}

void Surface::release(Point p, MouseButton b) {
    // The exchange clears the flag, so just one release is lost.
    if (std::exchange(swallowRelease_, false)) return;
    scene().release(p, b);
    autoSettle();
}

// Each of the three steps may settle by itself, so the press and the release meet the layout as
// the step before left it.
void Surface::click(Point p) {
    move(p);
    press(p);
    release(p);
}

void Surface::click(const Query& q) {
    const auto f = find(q);
    if (!f) throw std::runtime_error("click: no element matches the query");
    // Aims at the middle of the visible part, since the middle of the full bounds may be scrolled
    // out of sight.
    click(f->visualBounds.center());
}

void Surface::wheel(Point p, float dx, float dy, bool pixels) {
    scene().pointerMove(p);
    scene().wheel(p, dx, dy, pixels);
    autoSettle();
}

void Surface::key(Key k, Mods m) {
    scene().key(k, m);
    autoSettle();
}

// Tests one node, then walks up its parents for the ancestor query. The ancestor may be at any
// distance, and as the call is recursive it may name an ancestor of its own.
bool Surface::matches(const Query& q, std::uint32_t i) const {
    const auto& nodes = scene().nodes();
    const Node& n = nodes[i];
    bool ok = false;
    switch (q.by) {
        case Query::By::Label:
            ok = n.label == q.value;
            break;
        case Query::By::Text:
            // Texts and buttons match by what they show; the full text counts only while
            // visibleText is empty. A checkbox matches by its full text, and other kinds do not
            // match by text.
            ok = (n.kind == Kind::Text || n.kind == Kind::Button)
                     ? n.visibleText == q.value || (n.visibleText.empty() && n.text == q.value)
                     : (n.kind == Kind::Checkbox && n.text == q.value);
            break;
        case Query::By::Key:
            ok = n.keyed && n.keyHash == q.keyHash;
            break;
    }
    if (!ok || !q.ancestor) return ok;
    for (std::uint32_t a = n.parent; a != noNode; a = nodes[a].parent)
        if (matches(*q.ancestor, a)) return true;
    return false;
}

Found Surface::describe(std::uint32_t i) const {
    const Node& n = scene().nodes()[i];
    Found f;
    f.id = n.id;
    f.kind = n.kind;
    f.bounds = n.rect();
    f.visualBounds = n.visual;
    f.disabled = n.effDisabled;
    f.hovered = scene().hoveredId(n.id);
    f.pressed = scene().pressedId(n.id);
    f.focused = scene().focusId() == n.id;
    f.checkable = n.checkable;
    f.checked = n.checked;
    f.hasPopup = n.hasPopup;
    f.expanded = n.expanded;
    f.listBox = n.listBox;
    f.option = n.option;
    f.selected = n.selected;
    f.progressBar = n.progressBar;
    f.progress = n.progress;
    f.background = n.background;
    f.textColor = n.effColor;
    f.borderColor = n.borderColor[0];
    // The last side with a width decides: widths 0, 0, 1, 0 report the colour of side 2. Without
    // any border the colour of side 0 stays.
    for (int s = 0; s < 4; ++s)
        if (n.borderWidth[s] > 0) f.borderColor = n.borderColor[s];
    f.opacity = n.effOpacity;
    f.label = n.label;
    f.visibleText = n.kind == Kind::Text || n.kind == Kind::Button ? std::string(n.visibleText) : std::string(n.text);
    f.tooltip = n.tooltip;
    f.description = n.description;
    f.fontSize = n.effFont;
    f.weight = n.effWeight;
    return f;
}

// Takes the first match in paint order; a node that is not in that order cannot be found.
std::optional<Found> Surface::find(const Query& q) const {
    for (std::uint32_t i : scene().paintOrder())
        if (matches(q, i)) return describe(i);
    return std::nullopt;
}

std::vector<Found> Surface::findAll(const Query& q) const {
    std::vector<Found> out;
    for (std::uint32_t i : scene().paintOrder())
        if (matches(q, i)) out.push_back(describe(i));
    return out;
}

std::vector<std::string> Surface::menuItems() const {
    std::vector<std::string> out;
    if (menu_)
        for (const auto& item : menu_->items)
            if (!item.separator) out.push_back(item.text);
    return out;
}

// Picks an item by its text and reports its index to the scene. Separators are not counted: in
// Copy, separator, Paste the index of Paste is 1. Of two items with the same text the first is
// taken.
void Surface::chooseMenuItem(std::string_view text) {
    if (!menu_) throw std::runtime_error("chooseMenuItem: no menu is open");
    int index = 0;
    for (const auto& item : menu_->items) {
        if (item.separator) continue;
        if (item.text == text) {
            if (!item.enabled) throw std::runtime_error("chooseMenuItem: the item is disabled");
            // Copied before the reset, which destroys the menu that holds it.
            const Id owner = menu_->owner;
            menu_.reset();
            scene().menuChosen(owner, index);
            autoSettle();
            return;
        }
        ++index;
    }
    throw std::runtime_error("chooseMenuItem: no such item");
}

const QImage& Surface::image() const {
    return scene().image();
}

// A directory that cannot be created throws, while a failed save returns false.
bool Surface::savePng(const std::filesystem::path& path) const {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    return image().save(QString::fromStdString(path.string()), "PNG");
}

// ---- Harness ----

Harness::Harness(View view, HarnessOptions options) : Surface(*this, nullptr), options_(options), time_(options.time) {
    // The base was built with a null window, so nothing may use scene() until w_ is set below. The
    // application has to exist before the app and its window.
    ensureApplication();
    app_ = std::make_unique<App>(AppInfo{.name = "kit-harness", .version = options_.version}, *this);
    WindowOptions wo;
    wo.size = options_.size;
    w_ = &app_->openWindow(wo, std::move(view));
    w_->setHeadlessInsets(options_.insets);
    w_->setBackdropActive(options_.backdrop);
    w_->scene().setScale(options_.scale);
    // Settles whatever the autoSettle option says, so that a new harness already has a finished
    // first frame.
    settleAll(50);
}

Harness::~Harness() {
    // The popup surfaces point to windows that the app owns, so they go first.
    popups_.clear();
    app_.reset();
}

bool Harness::anyPending() const {
    for (const auto& w : app_->windows())
        if (!w->isClosed() && (w->scene().framePending() || w->scene().hasQueuedInput())) return true;
    return false;
}

// Works in rounds: handle events, then run one frame in each window that has one pending, until a
// round runs none. Returns the number of frames run.
int Harness::settleAll(int maxFrames) {
    int ran = 0;
    for (;;) {
        QCoreApplication::processEvents();  // posted tasks, redraw requests, closed windows
        bool any = false;
        // Copy the list: a frame may open or close popups.
        std::vector<Window*> ws;
        for (const auto& w : app_->windows()) ws.push_back(w.get());
        for (Window* w : ws) {
            // Checked for each window in turn, because a frame run earlier in this round may have
            // closed it.
            if (w->isClosed() || !w->scene().framePending()) continue;
            any = true;
            w->scene().runFrame();
            w->afterFrame();
            // The main window reports to the harness itself, and a popup gets its surface with its
            // first frame. A request from any other window is taken and dropped.
            Surface* s = w == w_ ? static_cast<Surface*>(this) : nullptr;
            if (w->role() == Window::Role::Popup && !w->isClosed()) {
                auto& p = popups_[w->id()];
                if (!p) p = std::make_unique<Surface>(*this, w);
                s = p.get();
            }
            if (auto m = w->scene().takeMenuRequest(); m && s) s->menu_ = std::move(m);
            // The limit covers all windows and rounds together: with maxFrames 50 the 51st frame
            // throws, which stops a view that asks for a new frame in every frame.
            if (++ran > maxFrames) throw std::logic_error("kit harness: frames keep coming without input");
        }
        // Destroys the surfaces of popups that are gone, so a pointer from popup() may not outlive
        // a settle.
        std::erase_if(popups_, [&](const auto& kv) { return !app_->findWindow(kv.first); });
        if (!any) break;
    }
    return ran;
}

void Harness::setSize(Size s) {
    options_.size = s;
    w_->resize(s);
    autoSettle();
}

void Harness::setScale(float dpr) {
    options_.scale = dpr;
    w_->scene().setScale(dpr);
    autoSettle();
}

// Jumps in one step, so animations see no moment in between; advance goes through them.
void Harness::setTime(double t) {
    time_ = t;
    for (const auto& w : app_->windows())
        if (w->scene().animating()) w->redraw();
    autoSettle();
}

void Harness::advance(double seconds) {
    const double step = 1.0 / 60;
    const double end = time_ + seconds;
    // Time moves by 1/60 s and the last step is cut to fit: 0.04 s takes two full steps and a
    // shorter third. The small tolerance prevents an extra step caused by rounding. Frames are
    // settled after each step, even with autoSettle off.
    while (time_ + 1e-9 < end) {
        time_ = std::min(end, time_ + step);
        for (const auto& w : app_->windows())
            if (!w->isClosed() && w->scene().animating()) w->redraw();
        settleAll(50);
    }
}

void Harness::setDark(bool dark) {
    options_.dark = dark;
    app_->appearanceChanged();
    autoSettle();
}

void Harness::setReducedMotion(bool on) {
    options_.reducedMotion = on;
    app_->markAllWindows();
    autoSettle();
}

void Harness::setBackdrop(bool on) {
    options_.backdrop = on;
    w_->setBackdropActive(on);
    w_->redraw();
    autoSettle();
}

void Harness::setInsets(TitleBarInsets insets) {
    options_.insets = insets;
    w_->setHeadlessInsets(insets);
    w_->redraw();
    autoSettle();
}

// Returns the open popup with the highest id, or null when there is none. The harness keeps
// ownership.
Surface* Harness::popup() {
    Surface* newest = nullptr;
    std::uint64_t newestId = 0;
    for (const auto& [id, s] : popups_)
        if (app_->findWindow(id) && id >= newestId) newest = s.get(), newestId = id;
    return newest;
}

const Theme& Harness::theme() const {
    return w_->theme();
}

bool imagesMatch(const QImage& a, const QImage& b, int maxChannelDiff) {
    if (a.size() != b.size()) return false;
    // One common format makes the bytes comparable: four to a pixel, hence width * 4 below. Alpha
    // is compared like the colours, and a difference equal to the limit still passes: 100 against
    // 103 matches with 3, not with 2.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const std::uint8_t*>(y.constScanLine(r));
        for (int i = 0; i < x.width() * 4; ++i)
            if (std::abs(int(p[i]) - int(q[i])) > maxChannelDiff) return false;
    }
    return true;
}

}  // namespace kit
