/*
 * Turns a view function into painted frames and carries over what must survive between them. Each
 * frame rebuilds the tree: the view appends nodes to one vector, with ids derived from the
 * parent's id and a key or position. Inheritance, layout, row settling, scrolling, commit and
 * paint then run in that order, each using results of earlier steps. The finished tree is swapped
 * into the previous-frame members, where it can be looked up by id during the next build. Element
 * state is kept outside the tree under the same ids, so it follows an element from frame to frame.
 */
#include "kit/scene.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "kit/app.h"
#include "kit/paint_cache.h"
#include "kit/painting_thread.h"
#include "kit/text.h"
#include "kit/window.h"

namespace kit {

namespace {
// Each step is reversible, so two different inputs never give the same output; ids can clash only
// if the values fed in are equal.
constexpr std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}
// Separates keys from positions: without it a key hash of 3 would equal the part of the fourth
// unkeyed child of the kind with value 0.
constexpr std::uint64_t keyedPart = 0x4B00000000000000ull;

double millisSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

Scene::Scene(App& app, Window& window, Id rootId)
    : app_(app),
      window_(window),
      rootId_(rootId),
      text_(std::make_unique<TextCache>()),
      caches_(std::make_unique<PaintCaches>()),
      arena_(std::make_unique<std::pmr::monotonic_buffer_resource>(16384)),
      prevArena_(std::make_unique<std::pmr::monotonic_buffer_resource>(16384)) {
    nodes_.reserve(256);
    prev_.reserve(256);
}

Scene::~Scene() = default;

// ---- building ----

std::uint32_t Scene::add(Kind kind) {
    assert(!stack_.empty() && "elements are created only while a frame is built");
    const auto i = static_cast<std::uint32_t>(nodes_.size());
    OpenStack& top = stack_.back();
    std::uint64_t part;
    // Taking the key also clears it, so it names one element and does not leak to the next.
    const std::optional<std::uint64_t> key = std::exchange(nextKey_, std::nullopt);
    if (key) {
        part = keyedPart ^ *key;
    } else {
        // Counted per kind, so an added box does not change the identity of the texts beside it.
        // The third child of kind 2 gets (2 << 32) | 2. Keyed children do not advance the count.
        part = (static_cast<std::uint64_t>(kind) << 32) | top.counts[static_cast<int>(kind)]++;
    }
    Id id = splitmix64(nodes_[top.node].id ^ part);
    const bool duplicate = !index_.try_emplace(id, i).second;
    if (duplicate) {
        // The same identity twice in one frame (a missing key): the later element gets a derived one.
        for (std::uint64_t occurrence = 1;; ++occurrence) {
            // Depends only on the id and the occurrence number, so duplicates built in the same
            // order get the same ids again in the next frame.
            const Id alt = splitmix64(id ^ occurrence);
            if (index_.try_emplace(alt, i).second) {
                id = alt;
                break;
            }
        }
    }
    // Growing the vector can move the nodes, so references into it are taken after this line, and
    // a caller's older references are invalid once add() returns.
    Node& n = nodes_.emplace_back();
    n.kind = kind;
    n.id = id;
    n.keyed = key.has_value();
    n.duplicate = duplicate;
    n.keyHash = key.value_or(0);
    n.parent = top.node;
    Node& parent = nodes_[top.node];
    if (parent.last == noNode)
        parent.first = i;
    else
        nodes_[parent.last].next = i;
    parent.last = i;
    return i;
}

void Scene::open(std::uint32_t i) {
    assert(!nodes_[i].opened && "an element's children block opens once");
    nodes_[i].opened = true;
    // The counts start at zero, so positions are numbered separately within each parent.
    stack_.push_back({i, {}});
}

void Scene::close(std::uint32_t i) {
    assert(!stack_.empty() && stack_.back().node == i);
    (void)i;
    stack_.pop_back();
}

std::string_view Scene::keep(std::string_view s) {
    if (s.empty()) return {};
    // The arena is swapped at the end of the frame and released when its turn to build comes
    // again. The returned text therefore lives through the following frame, while the tree serves
    // as the previous one. It has no terminating zero.
    auto* p = static_cast<char*>(arena_->allocate(s.size(), 1));
    std::copy(s.begin(), s.end(), p);
    return {p, s.size()};
}

int Scene::keepShadow(const Shadow& s) {
    // An index is handed out because a pointer would break when the vector grows. It is valid
    // together with the nodes of the same frame.
    shadows_.push_back(s);
    return static_cast<int>(shadows_.size() - 1);
}
int Scene::keepGlass(const Glass& g) {
    glasses_.push_back(g);
    return static_cast<int>(glasses_.size() - 1);
}
int Scene::keepDraw(DrawFn fn) {
    draws_.push_back(std::move(fn));
    return static_cast<int>(draws_.size() - 1);
}
int Scene::keepImage(const Image& img) {
    images_.push_back(img);
    return static_cast<int>(images_.size() - 1);
}

const Node* Scene::committed(Id id) const {
    // Null for an element the last finished frame did not have. The pointer is into prev_, so it
    // must not be kept beyond the swap in runFrame().
    const auto it = prevIndex_.find(id);
    return it == prevIndex_.end() ? nullptr : &prev_[it->second];
}

const ElementState* Scene::stateOf(Id id) const {
    const auto it = states_.find(id);
    return it == states_.end() ? nullptr : &it->second;
}

const char* frameCauseName(FrameCause c) {
    // The order has to match the values of FrameCause, which index this array.
    static constexpr const char* names[frameCauseCount] = {"update", "timer", "animation", "follow-up", "input", "window-system"};
    return names[static_cast<int>(c)];
}

void Scene::requestFrame(FrameCause cause) {
    // The cause is recorded even when a frame is already pending, so one frame can count towards
    // several causes.
    pendingCauses_ |= causeBit(cause);
    if (pending_) return;
    pending_ = true;
    window_.scheduleFrame();
}

// ---- the frame ----

void Scene::build() {
    // The nodes cleared here are from two frames ago; the last frame is in prev_ and stays
    // readable while the view runs.
    nodes_.clear();
    index_.clear();
    shadows_.clear();
    glasses_.clear();
    draws_.clear();
    images_.clear();
    menus_.clear();
    menuNodes_.clear();
    rowLists_.clear();
    openRows_.clear();
    arena_->release();
    nextKey_.reset();
    // The root has to be node 0: the walk in commit() starts there.
    Node& root = nodes_.emplace_back();
    root.kind = Kind::Column;
    root.id = rootId_;
    root.sizing[0] = root.sizing[1] = Sizing::Fill;
    index_.emplace(rootId_, 0);
    stack_.assign(1, {0, {}});
    Ui ui(*this);
    if (view_) view_(ui);
    // With no open element left, add() asserts if something creates elements outside the build.
    stack_.clear();
}

// Inherited font, colour, opacity and disabled state. A disabled pressable shows one disabled look,
// the same whatever the screen styled: its content takes the muted text colour and paints at 60 %
// opacity (the built-in controls dim themselves). A control inside it that keeps its own enabled state
// keeps its colours.
void Scene::resolveInheritance() {
    const Theme& t = window_.theme();
    constexpr float disabledOpacity = 0.6f;
    // One pass is enough, because add() appends a child after its parent and so the parent's
    // values are already resolved.
    for (Node& n : nodes_) {
        const Node* p = n.parent == noNode ? nullptr : &nodes_[n.parent];
        n.effFont = n.fontSize > 0 ? n.fontSize : p ? p->effFont : t.fontSize;
        n.effWeight = n.weight ? n.weight : p ? p->effWeight : 400;
        n.baseColor = n.hasColor ? n.color : p ? p->baseColor : t.text;
        n.baseOpacity = (p ? p->baseOpacity : 1) * n.opacity;
        // An element with its own disabled state ignores its parent's; otherwise being disabled
        // anywhere above is enough.
        n.effDisabled = n.ownDisabled || !p ? n.disabled : p->effDisabled || n.disabled;
        if (n.effDisabled) n.focusable = false;
        n.dimmed = n.kind == Kind::Pressable ? n.effDisabled : p && p->dimmed;
        n.effColor = n.dimmed ? t.mutedText : n.baseColor;
        // Children inherit baseOpacity, not this value, so the dimming is applied once: a plain
        // text in a disabled pressable gets 0.6, not 0.36.
        n.effOpacity = n.baseOpacity * (n.dimmed ? disabledOpacity : 1);
    }
}

void Scene::commit() {
    // Paint order (a depth-first walk), transforms and clipped visual rectangles.
    order_.clear();
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        order_.push_back(i);
        // Children are pushed in order and then reversed from the mark on, so that the first child
        // is popped first and later siblings paint over earlier ones.
        std::size_t mark = stack.size();
        for (std::uint32_t c = nodes_[i].first; c != noNode; c = nodes_[c].next) stack.push_back(c);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    const Rect surface{0, 0, size_.w, size_.h};
    for (std::uint32_t i : order_) {
        Node& n = nodes_[i];
        float ps = 1, ptx = 0, pty = 0;
        Rect clip = surface;
        if (n.parent != noNode) {
            // The walk puts parents first, so the parent's transform, clip and visual rectangle
            // are final here.
            const Node& p = nodes_[n.parent];
            ps = p.ws, ptx = p.wtx, pty = p.wty;
            clip = p.isScroll() ? p.clip.intersect(p.visual) : p.clip;
            if (p.isScroll() && p.visual.empty()) clip = {};
        }
        if (n.scale != 1 || n.translate.x != 0 || n.translate.y != 0) {
            const Point c = n.rect().center();
            // p' = c + s·(p + d − c), then the parent's transform
            n.ws = ps * n.scale;
            n.wtx = ps * (c.x + n.scale * (n.translate.x - c.x)) + ptx;
            n.wty = ps * (c.y + n.scale * (n.translate.y - c.y)) + pty;
        } else {
            n.ws = ps, n.wtx = ptx, n.wty = pty;
        }
        const Rect r = n.rect();
        const Rect world{r.x * n.ws + n.wtx, r.y * n.ws + n.wty, r.w * n.ws, r.h * n.ws};
        n.clip = clip;
        n.visual = world.intersect(clip);
        // An element that has an area but lost it to clipping; one with no area to begin with does
        // not count.
        n.offscreen = n.visual.empty() && !world.empty();
    }

    // Focus requests and menus opened by this frame's clicks.
    for (const Node& n : nodes_) {
        // The view ran with the old focus, so a follow-up frame shows the new one. If several
        // elements ask, the last in build order wins.
        if (n.wantsFocus && !n.effDisabled && focus_ != n.id) {
            focus_ = n.id;
            followUp_ = true;
        }
        if (n.menu >= 0 && clicks_.contains(n.id) && !n.effDisabled) {
            const Point o = window_.screenOrigin();
            menuRequest_ = OpenMenu{n.id,
                                    {n.visual.x + o.x, n.visual.y + o.y, n.visual.w, n.visual.h},
                                    menus_[static_cast<std::size_t>(n.menu)]};
        }
    }
    // An element that left the tree cannot keep the focus.
    if (focus_ && !index_.contains(focus_)) focus_ = 0;
}

void Scene::runFrame() {
    // Cleared first, so that a request made while this frame runs schedules another one.
    pending_ = false;
    ++frameCount_;
    for (int c = 0; c < frameCauseCount; ++c)
        if (pendingCauses_ & causeBit(static_cast<FrameCause>(c))) ++causeFrames_[c];
    pendingCauses_ = 0;
    time_ = app_.now();
    if (window_.role() == Window::Role::Popup && window_.closeAfterFrame) return;
    followUp_ = false;
    animate_ = false;
    animateInterval_ = 1;  // lowered by every request of the frame
    pointerRead_ = false;
    resolveInput();

    const auto t0 = std::chrono::steady_clock::now();
    build();
    resolveInheritance();
    times_.build = millisSince(t0);
    const auto t1 = std::chrono::steady_clock::now();
    onPaintingThread([this] { layout(); });  // where its texts are measured: one hand-off for all of them
    // Uses the sizes layout() measured and may shift scroll positions. Both this and the scrolling
    // below must precede commit(), which turns positions into the visible rectangles.
    settleRows();
    applyScrollIntoView();
    commit();
    times_.layout = millisSince(t1);
    const auto t2 = std::chrono::steady_clock::now();
    paint();
    times_.paint = millisSince(t2);

    // The committed tree becomes the previous frame for the next one.
    const bool clicked = !clicks_.empty() || std::ranges::any_of(nodes_, [](const Node& n) { return n.changed; });
    for (Node& n : nodes_) n.bound = nullptr;
    // The index, arena and side vectors must change places along with the nodes, which refer to
    // them by position or point into them.
    std::swap(nodes_, prev_);
    std::swap(order_, prevOrder_);
    std::swap(index_, prevIndex_);
    std::swap(arena_, prevArena_);
    std::swap(shadows_, prevShadows_);
    std::swap(glasses_, prevGlasses_);
    std::swap(images_, prevImages_);
    draws_.clear();
    // After the swap prevIndex_ describes this frame, so an element left out of even one frame
    // loses its state and starts afresh if it returns.
    std::erase_if(states_, [&](const auto& kv) { return !prevIndex_.contains(kv.first); });
    std::erase_if(rowMemory_, [&](const auto& kv) { return !prevIndex_.contains(kv.first); });
    prevPointerRead_ = pointerRead_;
    chosenMenu_.reset();
    text_->endFrame();

    // Escape the view did not take closes a popup, or clears focus in a window.
    if (escapePressed_ && !escapeConsumed_) {
        if (window_.role() == Window::Role::Popup)
            window_.closeAfterFrame = true;
        else
            focus_ = 0;
    }

    // Follow-up frames: a click or change, leftover input, or a hover chain that moved under the
    // new layout.
    std::unordered_set<Id> before = std::move(hoverChain_);
    computeHoverChain();
    const bool hoverMoved = before != hoverChain_;
    animating_ = animate_;
    animationInterval_ = animateInterval_;
    if (animate_) app_.startAnimation();
    if (!queue_.empty()) requestFrame(FrameCause::Input);
    // Frames repeat until one brings no click, change, focus move or hover move.
    if (clicked || followUp_ || hoverMoved || menuRequest_) requestFrame(FrameCause::FollowUp);
}

}  // namespace kit

namespace kit {

void Scene::setSize(Size s) {
    // An unchanged size requests nothing, so repeated resize notices cost no frame.
    if (s == size_) return;
    size_ = s;
    requestFrame(FrameCause::WindowSystem);
}

void Scene::setScale(float dpr) {
    // A zero or negative ratio is ignored and the last usable one stays.
    if (dpr <= 0 || dpr == dpr_) return;
    dpr_ = dpr;
    caches_->shadows.clear();  // both are kept in device pixels
    caches_->icons.clear();
    caches_->glass.clear();
    requestFrame(FrameCause::WindowSystem);
}

}  // namespace kit
