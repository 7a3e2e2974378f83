#include "kit/scene.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "kit/app.h"
#include "kit/paint_cache.h"
#include "kit/text.h"
#include "kit/window.h"

namespace kit {

namespace {
constexpr std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}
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
    const std::optional<std::uint64_t> key = std::exchange(nextKey_, std::nullopt);
    if (key) {
        part = keyedPart ^ *key;
    } else {
        part = (static_cast<std::uint64_t>(kind) << 32) | top.counts[static_cast<int>(kind)]++;
    }
    Id id = splitmix64(nodes_[top.node].id ^ part);
    const bool duplicate = !index_.try_emplace(id, i).second;
    if (duplicate) {
        // The same identity twice in one frame (a missing key): the later element gets a derived one.
        for (std::uint64_t occurrence = 1;; ++occurrence) {
            const Id alt = splitmix64(id ^ occurrence);
            if (index_.try_emplace(alt, i).second) {
                id = alt;
                break;
            }
        }
    }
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
    stack_.push_back({i, {}});
}

void Scene::close(std::uint32_t i) {
    assert(!stack_.empty() && stack_.back().node == i);
    (void)i;
    stack_.pop_back();
}

std::string_view Scene::keep(std::string_view s) {
    if (s.empty()) return {};
    auto* p = static_cast<char*>(arena_->allocate(s.size(), 1));
    std::copy(s.begin(), s.end(), p);
    return {p, s.size()};
}

int Scene::keepShadow(const Shadow& s) {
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
    const auto it = prevIndex_.find(id);
    return it == prevIndex_.end() ? nullptr : &prev_[it->second];
}

const ElementState* Scene::stateOf(Id id) const {
    const auto it = states_.find(id);
    return it == states_.end() ? nullptr : &it->second;
}

std::optional<Point> Scene::readPointer() {
    pointerRead_ = true;
    return pointer_;
}

bool Scene::keyDown(Key k, Mods m) const {
    return std::ranges::find(keys_, std::pair{k, m}) != keys_.end();
}

bool Scene::keyInside(Id id, Key k, Mods m) const {
    return keyDown(k, m) && std::ranges::find(keyFocusPath_, id) != keyFocusPath_.end();
}

bool Scene::consumeEscape() {
    if (!escapePressed_ || escapeConsumed_) return false;
    escapeConsumed_ = true;
    return true;
}

int Scene::beginMenu(std::uint32_t node) {
    menus_.emplace_back();
    menuNodes_.push_back(node);
    nodes_[node].menu = static_cast<int>(menus_.size() - 1);
    return nodes_[node].menu;
}

void Scene::addMenuItem(int menu, MenuItemDef item) {
    menus_[static_cast<std::size_t>(menu)].push_back(std::move(item));
}

bool Scene::menuItemChosen(std::uint32_t node, int index) const {
    return chosenMenu_ && chosenMenu_->first == nodes_[node].id && chosenMenu_->second == index;
}

void Scene::menuChosen(Id owner, int index) {
    chosenMenu_ = {owner, index};
    requestFrame();
}

// ---- input ----

void Scene::pointerMove(Point p) {
    // A move that changes neither the hover chain nor a press needs no frame, unless the view reads
    // the pointer position.
    const bool wasInside = pointerDown_ && pressTarget_ && pointerInside(pressTarget_);
    auto chain = hoverChainAt(p);
    std::erase_if(chain, [&](Id id) {
        const Node* n = committed(id);
        return n && n->effDisabled;
    });
    const bool sameChain = chain.size() == hoverChain_.size() &&
                           std::ranges::all_of(chain, [&](Id id) { return hoverChain_.contains(id); });
    pointer_ = p;
    const bool nowInside = pointerDown_ && pressTarget_ && pointerInside(pressTarget_);
    if (sameChain && wasInside == nowInside && !prevPointerRead_ && !pointerDown_) return;
    queue_.push_back(InputEvent::at(InputEvent::Move, p));
    requestFrame();
}

void Scene::pointerLeave() {
    queue_.push_back(InputEvent::at(InputEvent::Leave, {}));
    requestFrame();
}
void Scene::press(Point p, MouseButton b) {
    queue_.push_back(InputEvent::at(InputEvent::Press, p, b));
    requestFrame();
}
void Scene::release(Point p, MouseButton b) {
    queue_.push_back(InputEvent::at(InputEvent::Release, p, b));
    requestFrame();
}
void Scene::wheel(Point p, float dx, float dy, bool pixels) {
    if (!queue_.empty() && queue_.back().type == InputEvent::Wheel) {  // deltas add up
        queue_.back().dx += dx;
        queue_.back().dy += dy;
    } else {
        InputEvent e = InputEvent::at(InputEvent::Wheel, p);
        e.dx = dx, e.dy = dy, e.pixels = pixels;
        queue_.push_back(e);
    }
    requestFrame();
}
void Scene::key(Key k, Mods m) {
    InputEvent e = InputEvent::at(InputEvent::KeyPress, {});
    e.key = k, e.mods = m;
    queue_.push_back(e);
    requestFrame();
}
void Scene::accessibilityPress(Id id) {
    InputEvent e = InputEvent::at(InputEvent::A11yPress, {});
    e.target = id;
    queue_.push_back(e);
    requestFrame();
}
void Scene::focusChanged(bool focused) {
    if (!focused) focusVisible_ = false;
    requestFrame();
}

void Scene::requestFrame() {
    if (pending_) return;
    pending_ = true;
    window_.scheduleFrame();
}

std::optional<std::uint32_t> Scene::hitTest(Point p) const {
    for (auto it = prevOrder_.rbegin(); it != prevOrder_.rend(); ++it) {
        const Node& n = prev_[*it];
        if (!n.visual.empty() && n.visual.contains(p)) return *it;
    }
    return std::nullopt;
}

std::vector<Id> Scene::hoverChainAt(Point p) const {
    std::vector<Id> chain;
    const auto hit = hitTest(p);
    for (std::uint32_t i = hit ? *hit : noNode; i != noNode; i = prev_[i].parent) chain.push_back(prev_[i].id);
    return chain;
}

bool Scene::pointerInside(Id id) const {
    const Node* n = committed(id);
    return n && pointer_ && n->visual.contains(*pointer_);
}

bool Scene::dragRegionAt(Point p) const {
    const auto hit = hitTest(p);
    for (std::uint32_t i = hit ? *hit : noNode; i != noNode; i = prev_[i].parent) {
        const Node& n = prev_[i];
        if (n.interactive() && !n.dragRegion) return false;  // a control inside the title strip
        if (n.dragRegion) return true;
    }
    return false;
}

void Scene::computeHoverChain() {
    hoverChain_.clear();
    if (!pointer_) return;
    std::vector<Id> chain = hoverChainAt(*pointer_);
    if (pointerDown_ && pressTarget_) {  // while captured, only the captor and its ancestors
        const auto at = std::ranges::find(chain, pressTarget_);
        chain.erase(chain.begin(), at);
    }
    for (Id id : chain) {
        const Node* n = committed(id);
        if (n && !n->effDisabled) hoverChain_.insert(id);
    }
}

void Scene::moveFocus(bool backwards) {
    std::vector<Id> order;
    for (std::uint32_t i : prevOrder_) {
        const Node& n = prev_[i];
        if (n.focusable && !n.effDisabled && !n.visual.empty()) order.push_back(n.id);
    }
    if (order.empty()) return;
    auto it = std::ranges::find(order, focus_);
    std::size_t k;
    if (it == order.end())
        k = backwards ? order.size() - 1 : 0;
    else {
        const auto cur = static_cast<std::size_t>(it - order.begin());
        k = backwards ? (cur + order.size() - 1) % order.size() : (cur + 1) % order.size();
    }
    focus_ = order[k];
    focusVisible_ = true;
}

void Scene::scrollBy(Point p, float dx, float dy, bool pixels) {
    const auto hit = hitTest(p);
    for (std::uint32_t i = hit ? *hit : noNode; i != noNode; i = prev_[i].parent) {
        const Node& n = prev_[i];
        if (!n.isScroll() || n.effDisabled) continue;
        const int axis = n.kind == Kind::VScroll ? 1 : 0;
        const float delta = axis == 1 ? dy : dx;
        if (delta == 0) continue;
        ElementState& st = states_[n.id];
        const float room = std::max(0.f, n.content[axis] - n.size[axis]);
        const bool easing = st.easeStart >= 0;
        const float from = easing ? st.easeTo : st.scroll[axis];
        const float next = std::clamp(from + delta, 0.f, room);
        if (next == from) continue;  // at its end: the wheel passes outward
        st.scrolledAt = app_.now();
        if (pixels || app_.reducedMotion()) {  // touchpads scroll 1:1
            st.scroll[axis] = next;
            st.easeStart = -1;
        } else {  // a wheel notch glides there over 120 ms
            st.easeFrom = st.scroll[axis];
            st.easeTo = next;
            st.easeAxis = axis;
            st.easeStart = app_.now();
        }
        return;
    }
}

std::optional<Scene::Scrollbar> Scene::scrollbarOf(const Node& n) const {
    if (!n.isScroll()) return std::nullopt;
    const int axis = n.mainAxis();
    if (n.content[axis] <= n.size[axis] + 0.5f) return std::nullopt;
    const Rect r = n.rect();
    const float track = n.size[axis] - 4;
    const float len = std::max(24.f, track * n.size[axis] / n.content[axis]);
    const ElementState* st = stateOf(n.id);
    const float offset = st ? st->scroll[axis] : 0;
    const float at = (track - len) * offset / std::max(1.f, n.content[axis] - n.size[axis]);
    if (axis == 1) return Scrollbar{{r.right() - 10, r.y, 10, r.h}, {r.right() - 8, r.y + 2 + at, 6, len}, track - len};
    return Scrollbar{{r.x, r.bottom() - 10, r.w, 10}, {r.x + 2 + at, r.bottom() - 8, len, 6}, track - len};
}

// A press on an overlay scrollbar: on the thumb it starts a drag, elsewhere on the track it moves one
// page towards the press. True when the press belonged to a scrollbar.
bool Scene::pressScrollbar(Point p) {
    for (auto it = prevOrder_.rbegin(); it != prevOrder_.rend(); ++it) {
        const Node& n = prev_[*it];
        if (n.effDisabled || n.visual.empty() || !n.visual.contains(p)) continue;
        const auto bar = scrollbarOf(n);
        if (!bar || !bar->band.contains(p)) continue;
        const int axis = n.mainAxis();
        ElementState& st = states_[n.id];
        const float pos = axis == 1 ? p.y : p.x;
        const float thumbStart = axis == 1 ? bar->thumb.y : bar->thumb.x;
        const float thumbEnd = thumbStart + (axis == 1 ? bar->thumb.h : bar->thumb.w);
        st.easeStart = -1;
        if (pos >= thumbStart && pos < thumbEnd) {
            thumbDrag_ = {n.id, pos, st.scroll[axis]};
        } else {
            const float page = pos < thumbStart ? -n.size[axis] : n.size[axis];
            st.scroll[axis] = std::clamp(st.scroll[axis] + page, 0.f, n.content[axis] - n.size[axis]);
        }
        st.scrolledAt = app_.now();
        return true;
    }
    return false;
}

void Scene::dragThumb(Point p) {
    const Node* n = committed(thumbDrag_.area);
    if (!n) return;
    const auto bar = scrollbarOf(*n);
    if (!bar || bar->travel <= 0) return;
    const int axis = n->mainAxis();
    const float moved = (axis == 1 ? p.y : p.x) - thumbDrag_.from;
    ElementState& st = states_[n->id];
    st.easeStart = -1;
    const float room = n->content[axis] - n->size[axis];
    st.scroll[axis] = std::clamp(thumbDrag_.offset + moved * room / bar->travel, 0.f, room);
    st.scrolledAt = app_.now();
}

void Scene::resolveInput() {
    clicks_.clear();
    keys_.clear();
    escapePressed_ = escapeConsumed_ = false;
    bool sawPress = false, sawKey = false;
    while (!queue_.empty()) {
        const InputEvent e = queue_.front();
        // One press and one key per frame, so that each click is reported in a frame of its own.
        if ((e.type == InputEvent::Press && sawPress) || (e.type == InputEvent::KeyPress && sawKey)) break;
        queue_.pop_front();
        switch (e.type) {
            case InputEvent::Move:
                pointer_ = e.p;
                if (thumbDrag_.area) dragThumb(e.p);
                break;
            case InputEvent::Leave:
                if (!pointerDown_) pointer_.reset();
                break;
            case InputEvent::Press: {
                sawPress = true;
                pointer_ = e.p;
                if (e.button != MouseButton::Left) break;
                if (pressScrollbar(e.p)) {
                    pointerDown_ = true;
                    pressTarget_ = 0;
                    break;
                }
                Id target = 0;
                bool focusableTarget = false;
                const auto hit = hitTest(e.p);
                for (std::uint32_t i = hit ? *hit : noNode; i != noNode; i = prev_[i].parent) {
                    const Node& n = prev_[i];
                    if (n.effDisabled) break;  // disabled elements stop the pointer
                    if (n.interactive()) {
                        target = n.id;
                        focusableTarget = n.focusable;
                        break;
                    }
                }
                pressTarget_ = target;
                pointerDown_ = true;
                focus_ = focusableTarget ? target : 0;
                focusVisible_ = false;
                break;
            }
            case InputEvent::Release:
                pointer_ = e.p;
                if (e.button != MouseButton::Left || !pointerDown_) break;
                pointerDown_ = false;
                thumbDrag_ = {};
                if (pressTarget_ && pointerInside(pressTarget_)) clicks_.insert(pressTarget_);
                pressTarget_ = 0;
                break;
            case InputEvent::Wheel:
                scrollBy(e.p, e.dx, e.dy, e.pixels);
                break;
            case InputEvent::KeyPress: {
                sawKey = true;
                const Node* f = focus_ ? committed(focus_) : nullptr;
                if (e.key == Key::Tab)
                    moveFocus(e.mods.shift);
                else if ((e.key == Key::Space || e.key == Key::Enter) && f && f->interactive() && !f->effDisabled)
                    clicks_.insert(focus_);
                else if (e.key == Key::Escape)  // the Escape shortcut is the key alone
                    escapePressed_ = !(e.mods.shift || e.mods.ctrl || e.mods.alt || e.mods.meta);
                else
                    keys_.emplace_back(e.key, e.mods);
                if (e.key == Key::Enter || e.key == Key::Space) {
                    if (!(f && f->interactive())) keys_.emplace_back(e.key, e.mods);
                }
                break;
            }
            case InputEvent::A11yPress:
                if (const Node* n = committed(e.target); n && !n->effDisabled) clicks_.insert(e.target);
                break;
        }
    }
    keyFocusPath_.clear();
    if (const auto it = prevIndex_.find(focus_); focus_ && it != prevIndex_.end())
        for (std::uint32_t i = it->second; i != noNode; i = prev_[i].parent) keyFocusPath_.push_back(prev_[i].id);
    computeHoverChain();
}

// ---- the frame ----

void Scene::build() {
    nodes_.clear();
    index_.clear();
    shadows_.clear();
    glasses_.clear();
    draws_.clear();
    images_.clear();
    menus_.clear();
    menuNodes_.clear();
    arena_->release();
    nextKey_.reset();
    Node& root = nodes_.emplace_back();
    root.kind = Kind::Column;
    root.id = rootId_;
    root.sizing[0] = root.sizing[1] = Sizing::Fill;
    index_.emplace(rootId_, 0);
    stack_.assign(1, {0, {}});
    Ui ui(*this);
    if (view_) view_(ui);
    stack_.clear();
}

void Scene::resolveInheritance() {
    const Theme& t = window_.theme();
    for (Node& n : nodes_) {
        if (n.parent == noNode) {
            n.effFont = n.fontSize > 0 ? n.fontSize : t.fontSize;
            n.effWeight = n.weight ? n.weight : 400;
            n.effColor = n.hasColor ? n.color : t.text;
            n.effOpacity = n.opacity;
            n.effDisabled = n.disabled;
            continue;
        }
        const Node& p = nodes_[n.parent];
        n.effFont = n.fontSize > 0 ? n.fontSize : p.effFont;
        n.effWeight = n.weight ? n.weight : p.effWeight;
        n.effColor = n.hasColor ? n.color : p.effColor;
        n.effOpacity = p.effOpacity * n.opacity;
        n.effDisabled = n.ownDisabled ? n.disabled : p.effDisabled || n.disabled;
        if (n.effDisabled) n.focusable = false;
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
        n.offscreen = n.visual.empty() && !world.empty();
    }

    // Focus requests and menus opened by this frame's clicks.
    for (const Node& n : nodes_) {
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
    if (focus_ && !index_.contains(focus_)) focus_ = 0;
}

void Scene::runFrame() {
    pending_ = false;
    ++frameCount_;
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
    layout();
    applyScrollIntoView();
    commit();
    times_.layout = millisSince(t1);
    const auto t2 = std::chrono::steady_clock::now();
    paint();
    times_.paint = millisSince(t2);

    // The committed tree becomes the previous frame for the next one.
    const bool clicked = !clicks_.empty() || std::ranges::any_of(nodes_, [](const Node& n) { return n.changed; });
    for (Node& n : nodes_) n.bound = nullptr;
    std::swap(nodes_, prev_);
    std::swap(order_, prevOrder_);
    std::swap(index_, prevIndex_);
    std::swap(arena_, prevArena_);
    std::swap(shadows_, prevShadows_);
    std::swap(glasses_, prevGlasses_);
    std::swap(images_, prevImages_);
    draws_.clear();
    std::erase_if(states_, [&](const auto& kv) { return !prevIndex_.contains(kv.first); });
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
    if (clicked || followUp_ || !queue_.empty() || hoverMoved || menuRequest_) requestFrame();
}

}  // namespace kit

namespace kit {

void Scene::setSize(Size s) {
    if (s == size_) return;
    size_ = s;
    requestFrame();
}

void Scene::setScale(float dpr) {
    if (dpr <= 0 || dpr == dpr_) return;
    dpr_ = dpr;
    caches_->shadows.clear();  // both are kept in device pixels
    caches_->icons.clear();
    caches_->glass.clear();
    requestFrame();
}

}  // namespace kit
