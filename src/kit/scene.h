#pragma once
// The engine behind one window or popup: input queue, element tree, layout, commit and painting.
#include <QImage>

class QPainter;
class QTransform;
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kit/frame_cause.h"
#include "kit/node.h"
#include "kit/ui.h"

namespace kit {

class TextCache;
struct PaintCaches;
enum class MouseButton { Left, Right };
using View = std::function<void(Ui&)>;

struct MenuItemDef {
    std::string text{};
    bool enabled = true, checked = false, separator = false;
};

// Per-element state kept between frames, dropped when the element is not built.
struct ElementState {
    float scroll[2] = {0, 0};
    float thumb = -1;  // switch and checkbox position 0..1; -1 until first shown
    float thumbFrom = 0;
    double thumbStart = 0;
    double scrolledAt = -1e9;  // when the area last scrolled (overlay scrollbar)
    double easeStart = -1;     // a wheel notch being eased in: start time, or -1
    float easeFrom = 0, easeTo = 0;
    int easeAxis = 1;
};

struct FrameTimes {
    double build = 0, layout = 0, paint = 0;  // milliseconds
};

class Scene {
public:
    Scene(App& app, Window& window, Id rootId);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void setView(View v) { view_ = std::move(v); }

    // Input, queued for the next frame (UI thread).
    void pointerMove(Point p);
    void pointerLeave();
    void press(Point p, MouseButton b = MouseButton::Left);
    void release(Point p, MouseButton b = MouseButton::Left);
    void wheel(Point p, float dx, float dy, bool pixelDelta);
    void key(Key k, Mods m = {});
    void accessibilityPress(Id id);
    void focusChanged(bool focused);

    // Frame scheduling: at most one pending frame, which keeps every cause asked for until it runs.
    void requestFrame(FrameCause cause = FrameCause::Update);
    bool framePending() const { return pending_; }
    bool pendingFor(FrameCause c) const { return pendingCauses_ & causeBit(c); }
    bool animating() const { return animating_; }
    bool hasQueuedInput() const { return !queue_.empty(); }
    void runFrame();
    int frames() const { return frameCount_; }
    // The frames run so far that `c` asked for (a frame with several causes counts for each).
    int framesFor(FrameCause c) const { return causeFrames_[static_cast<int>(c)]; }

    // Surface geometry.
    void setSize(Size s);
    Size size() const { return size_; }
    void setScale(float dpr);
    float scale() const { return dpr_; }
    const QImage& image() const { return image_; }
    // The parts of the image the last frame painted, in logical pixels: none when nothing changed.
    const std::vector<QRect>& damage() const { return damage_; }
    // The next frame paints everything (fonts or other shared resources changed).
    void invalidate() { paintedOnce_ = false; }

    // The committed tree of the last frame (queries, hit testing, accessibility).
    const std::vector<Node>& nodes() const { return prev_; }
    const std::vector<std::uint32_t>& paintOrder() const { return prevOrder_; }
    const Node* committed(Id id) const;
    std::optional<std::uint32_t> hitTest(Point p) const;  // topmost committed element under p
    bool hoveredId(Id id) const { return hoverChain_.contains(id); }
    bool pressedId(Id id) const { return pressTarget_ == id && pointerDown_ && pointerInside(id); }
    Id focusId() const { return focus_; }
    bool focusVisible() const { return focusVisible_; }
    bool dragRegionAt(Point p) const;  // a press here moves the window
    const FrameTimes& times() const { return times_; }
    std::size_t elementCount() const { return prev_.size(); }

    // Menus of El::menu: the one opened by the last frame, and choosing from it.
    struct OpenMenu {
        Id owner = 0;
        Rect anchor;  // screen coordinates
        std::vector<MenuItemDef> items;
    };
    std::optional<OpenMenu> takeMenuRequest() { return std::exchange(menuRequest_, std::nullopt); }
    void menuChosen(Id owner, int index);

    App& app() { return app_; }
    Window& window() { return window_; }
    Id rootId() const { return rootId_; }
    TextCache& text() { return *text_; }
    double frameTime() const { return time_; }

    // Used by Ui and El while a frame is built.
    std::uint32_t add(Kind kind);
    Node& node(std::uint32_t i) { return nodes_[i]; }
    void open(std::uint32_t i);
    void close(std::uint32_t i);
    void setKey(std::uint64_t hash) { nextKey_ = hash; }
    std::string_view keep(std::string_view s);
    int keepShadow(const Shadow& s);
    int keepGlass(const Glass& g);
    int keepDraw(DrawFn fn);
    int keepImage(const Image& img);
    bool clickedId(Id id) const { return clicks_.contains(id); }
    // Whether the element is disabled in the frame being built: by itself or an ancestor, unless a
    // control on the way set its own state.
    bool disabledInFrame(std::uint32_t i) const {
        for (; i != noNode; i = nodes_[i].parent) {
            if (nodes_[i].ownDisabled) return nodes_[i].disabled;
            if (nodes_[i].disabled) return true;
        }
        return false;
    }
    // El::rows: the first row to build (noRow when none), then each next one after the previous is built.
    std::size_t beginRows(std::uint32_t node, std::size_t count, const RowsOptions& o);
    std::size_t nextRow();
    bool keyDown(Key k, Mods m) const;
    bool keyInside(Id id, Key k, Mods m) const;
    bool consumeEscape();
    // Something animates: frames keep coming, at least every `interval` seconds (0: every tick).
    void markAnimate(double interval = 0) {
        animate_ = true;
        animateInterval_ = std::min(animateInterval_, interval);
    }
    // The view changed state it reads: the next frame follows this one at once.
    void markFollowUp() { followUp_ = true; }
    // The longest wait between animation frames that the last frame asked for.
    double animationInterval() const { return animationInterval_; }
    std::optional<Point> readPointer();
    int beginMenu(std::uint32_t node);
    void addMenuItem(int menu, MenuItemDef item);
    bool menuItemChosen(std::uint32_t node, int index) const;
    // The shadow and glass of an element of the committed frame.
    const Shadow& shadowOf(const Node& n) const { return prevShadows_[static_cast<std::size_t>(n.shadow)]; }
    const Glass& glassOf(const Node& n) const { return prevGlasses_[static_cast<std::size_t>(n.glass)]; }
    ElementState& state(Id id) { return states_[id]; }
    const ElementState* stateOf(Id id) const;

    // Painting needs the current frame's side tables.
    DrawFn* drawOf(const Node& n) { return n.draw < 0 ? nullptr : &draws_[static_cast<std::size_t>(n.draw)]; }

private:
    struct InputEvent {
        enum Type { Move, Leave, Press, Release, Wheel, KeyPress, A11yPress } type = Move;
        Point p;
        MouseButton button = MouseButton::Left;
        float dx = 0, dy = 0;
        bool pixels = false;
        Key key = Key::Escape;
        Mods mods;
        Id target = 0;
        static InputEvent at(Type t, Point p, MouseButton b = MouseButton::Left) {
            InputEvent e{};
            e.type = t, e.p = p, e.button = b;
            return e;
        }
    };

    void resolveInput();
    void build();
    void resolveInheritance();
    void layout();
    void place(const std::vector<std::vector<float>>& lineSizes, const std::vector<std::uint32_t>& lineOf);
    // rows.cpp: after layout, each row list learns its built rows' heights and keeps what is in view
    // in place when rows above it proved taller or shorter than assumed.
    void settleRows();
    void rowSpacer(std::size_t from, std::size_t to);
    void applyScrollIntoView();
    void commit();
    void paint();
    void paintDamage();  // the damaged rectangles of the frame, on the thread that onPaintingThread picks
    void paintNode(QPainter& qp, std::uint32_t i);  // the element and its descendants within pass_
    void paintOwn(QPainter& qp, Node& n);
    void paintContent(QPainter& qp, Node& n);
    void paintShadow(QPainter& qp, const Node& n);
    void paintSideBorders(QPainter& qp, const Node& n);
    void paintGlass(QPainter& qp, const Node& n);
    QImage composeGlass(const Node& n, const QImage& beneath, QRect dev, const QTransform& toDevice);
    void paintScrollbar(QPainter& qp, Node& n);
    struct Thumb {
        Rect rect;
        bool active;  // full width while in use, else the slim resting thumb
    };
    std::optional<Thumb> thumbShown(const Node& n);
    int spinnerAngle() const;  // asks for frames while a recent scroll keeps it shown
    // damage.cpp
    Rect reachOf(const Node& n);
    std::uint64_t lookOf(const Node& n, std::string& look, bool& always);
    std::vector<QRect> findDamage(bool whole);
    // The overlay scrollbar of a scroll area whose content overflows: its track band (where presses
    // go to the bar) and thumb, 6 px wide with a 2 px inset and at least 24 px long.
    struct Scrollbar {
        Rect band, thumb;
        float travel;  // how far the thumb moves from one end to the other
    };
    std::optional<Scrollbar> scrollbarOf(const Node& n) const;
    bool pressScrollbar(Point p);
    void dragThumb(Point p);
    void computeHoverChain();
    bool pointerInside(Id id) const;
    void moveFocus(bool backwards);
    void scrollBy(Point p, float dx, float dy, bool pixels);
    std::vector<Id> hoverChainAt(Point p) const;

    App& app_;
    Window& window_;
    Id rootId_;
    View view_;
    std::unique_ptr<TextCache> text_;
    std::unique_ptr<PaintCaches> caches_;

    Size size_{440, 560};
    float dpr_ = 1;
    QImage image_;
    // What the image shows: each element's look and extent as last painted, and what all share.
    struct PaintRecord {
        std::uint64_t look = 0;
        QRect extent;  // logical pixels
    };
    std::unordered_map<Id, PaintRecord> painted_;
    std::vector<QRect> extents_;  // of the frame being painted, by node
    std::vector<QRect> damage_;
    QRect pass_;  // the damaged rectangle being painted
    bool paintedOnce_ = false, paintedBackdrop_ = false, paintedDevTools_ = false;
    Theme paintedTheme_;
    bool pending_ = false, animating_ = false, animate_ = false;
    double animateInterval_ = 0, animationInterval_ = 0;
    int frameCount_ = 0;
    static constexpr unsigned causeBit(FrameCause c) { return 1u << static_cast<unsigned>(c); }
    unsigned pendingCauses_ = 0;
    int causeFrames_[frameCauseCount] = {};
    double time_ = 0;
    FrameTimes times_;

    // the frame being built and the last committed one
    std::vector<Node> nodes_, prev_;
    std::vector<std::uint32_t> order_, prevOrder_;
    std::unordered_map<Id, std::uint32_t> index_, prevIndex_;
    std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_, prevArena_;
    std::vector<Shadow> shadows_, prevShadows_;
    std::vector<Glass> glasses_, prevGlasses_;
    std::vector<DrawFn> draws_;
    std::vector<Image> images_, prevImages_;
    std::vector<std::vector<MenuItemDef>> menus_;
    std::vector<std::uint32_t> menuNodes_;
    struct OpenStack {
        std::uint32_t node;
        std::uint32_t counts[14];
    };
    std::vector<OpenStack> stack_;
    std::optional<std::uint64_t> nextKey_;
    std::unordered_map<Id, ElementState> states_;
    // Row lists (El::rows): the ones of the frame being built, the open ones, and what each list keeps
    // between frames (dropped with it).
    struct RowList {
        std::uint32_t node = 0;
        std::size_t count = 0;
        std::vector<std::size_t> built;           // ascending
        std::vector<float> assumed;               // each built row's height as the view was chosen
        std::vector<std::uint32_t> first, end;    // each built row's nodes: [first, end)
        std::vector<std::uint32_t> spacers;       // the boxes standing in for the rows left out
        std::size_t firstInView = 0;              // rows before it lay above the view
        std::size_t at = 0;                       // the built row being added
    };
    struct RowMemory {
        std::vector<float> heights;  // measured when last built, or -1
        float width = -1;            // the width they were measured at
        float estimate = 40;
        std::size_t focusRow = noRow;  // the row that held keyboard focus
    };
    float rowHeight(const RowMemory& m, std::size_t i) const {
        return m.heights[i] >= 0 ? m.heights[i] : m.estimate;
    }
    std::vector<RowList> rowLists_;
    std::vector<std::size_t> openRows_;
    std::unordered_map<Id, RowMemory> rowMemory_;
    std::vector<std::vector<float>> lastLines_;
    std::vector<std::uint32_t> lastLineOf_;

    // input
    std::deque<InputEvent> queue_;
    std::optional<Point> pointer_;
    bool pointerRead_ = false, prevPointerRead_ = false;
    bool pointerDown_ = false;
    Id pressTarget_ = 0;
    std::unordered_set<Id> hoverChain_;
    std::unordered_set<Id> clicks_;
    std::vector<std::pair<Key, Mods>> keys_;
    std::vector<Id> keyFocusPath_;
    bool escapePressed_ = false, escapeConsumed_ = false;
    Id focus_ = 0, focusRequest_ = 0;
    bool focusVisible_ = false;
    std::optional<std::pair<Id, int>> chosenMenu_;
    std::optional<OpenMenu> menuRequest_;
    bool followUp_ = false;
    struct ThumbDrag {
        Id area = 0;
        float from = 0, offset = 0;  // pointer position and scroll offset when the drag began
    } thumbDrag_;
};

}  // namespace kit
