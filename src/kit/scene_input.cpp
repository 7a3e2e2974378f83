// Input of a scene: the pointer, keys and accessibility presses queued between frames, hit testing,
// hover, focus, scrolling and the scrollbars, resolved at the start of each frame against the last
// committed layout.
#include <algorithm>

#include "kit/app.h"
#include "kit/scene.h"
#include "kit/window.h"

namespace kit {

// The read itself is recorded: pointerMove queues every move while prevPointerRead_ is set, so
// code that shows the position must get it here and not from pointer_.
std::optional<Point> Scene::readPointer() {
    pointerRead_ = true;
    return pointer_;
}

// Key and modifiers must match exactly, so Ctrl+Shift+S does not answer a query for Ctrl+S.
// resolveInput never puts Tab or Escape in keys_, nor a Space or Enter that it turned into a
// click.
bool Scene::keyDown(Key k, Mods m) const {
    return std::ranges::find(keys_, std::pair{k, m}) != keys_.end();
}

// keyFocusPath_ holds the focused element and its ancestors, so a container answers for a key
// pressed in any descendant. With nothing focused the path is empty and this is false.
bool Scene::keyInside(Id id, Key k, Mods m) const {
    return keyDown(k, m) && std::ranges::find(keyFocusPath_, id) != keyFocusPath_.end();
}

// Only the first caller after a press gets true; later ones get false until resolveInput resets
// both flags. One Escape therefore reaches one taker, and the order of the calls decides which.
bool Scene::consumeEscape() {
    if (!escapePressed_ || escapeConsumed_) return false;
    escapeConsumed_ = true;
    return true;
}

// The returned index into menus_ is what addMenuItem expects; it does not check it. menuNodes_
// grows in step, so both vectors share that index.
int Scene::beginMenu(std::uint32_t node) {
    menus_.emplace_back();
    menuNodes_.push_back(node);
    nodes_[node].menu = static_cast<int>(menus_.size() - 1);
    return nodes_[node].menu;
}

void Scene::addMenuItem(int menu, MenuItemDef item) {
    menus_[static_cast<std::size_t>(menu)].push_back(std::move(item));
}

// The choice is matched by element id, not by node index, because it was made before the frame in
// which this is asked.
bool Scene::menuItemChosen(std::uint32_t node, int index) const {
    return chosenMenu_ && chosenMenu_->first == nodes_[node].id && chosenMenu_->second == index;
}

void Scene::menuChosen(Id owner, int index) {
    chosenMenu_ = {owner, index};
    requestFrame(FrameCause::Input);
}

// ---- input ----

void Scene::pointerMove(Point p) {
    // A move that changes neither the hover chain nor a press needs no frame, unless the view reads
    // the pointer position.
    const bool wasInside = pointerDown_ && pressTarget_ && pointerInside(pressTarget_);
    // This chain must be filtered as computeHoverChain filters hoverChain_, without disabled
    // elements, or the comparison below would differ on every move over one.
    auto chain = hoverChainAt(p);
    std::erase_if(chain, [&](Id id) {
        const Node* n = committed(id);
        return n && n->effDisabled;
    });
    const bool sameChain = chain.size() == hoverChain_.size() &&
                           std::ranges::all_of(chain, [&](Id id) { return hoverChain_.contains(id); });
    // pointerInside reads pointer_, so wasInside has to be taken before this assignment and
    // nowInside after it.
    pointer_ = p;
    const bool nowInside = pointerDown_ && pressTarget_ && pointerInside(pressTarget_);
    // With a button held the move is always queued, since a thumb drag needs each position. On the
    // early return pointer_ has still been updated.
    if (sameChain && wasInside == nowInside && !prevPointerRead_ && !pointerDown_) return;
    queue_.push_back(InputEvent::at(InputEvent::Move, p));
    requestFrame(FrameCause::Input);
}

void Scene::pointerLeave() {
    queue_.push_back(InputEvent::at(InputEvent::Leave, {}));
    requestFrame(FrameCause::Input);
}
void Scene::press(Point p, MouseButton b) {
    queue_.push_back(InputEvent::at(InputEvent::Press, p, b));
    requestFrame(FrameCause::Input);
}
void Scene::release(Point p, MouseButton b) {
    queue_.push_back(InputEvent::at(InputEvent::Release, p, b));
    requestFrame(FrameCause::Input);
}
void Scene::wheel(Point p, float dx, float dy, bool pixels) {
    // Only the newest queued event is merged into, so the wheel keeps its place among moves and
    // presses. Two notches of 48 become one of 96, at the position of the first.
    if (!queue_.empty() && queue_.back().type == InputEvent::Wheel) {  // deltas add up
        queue_.back().dx += dx;
        queue_.back().dy += dy;
    } else {
        InputEvent e = InputEvent::at(InputEvent::Wheel, p);
        e.dx = dx, e.dy = dy, e.pixels = pixels;
        queue_.push_back(e);
    }
    requestFrame(FrameCause::Input);
}
void Scene::key(Key k, Mods m) {
    InputEvent e = InputEvent::at(InputEvent::KeyPress, {});
    e.key = k, e.mods = m;
    queue_.push_back(e);
    requestFrame(FrameCause::Input);
}
void Scene::accessibilityPress(Id id) {
    InputEvent e = InputEvent::at(InputEvent::A11yPress, {});
    e.target = id;
    queue_.push_back(e);
    requestFrame(FrameCause::Input);
}
// Only the focus ring goes when the window loses focus; focus_ stays, so keys reach the same
// element afterwards.
void Scene::focusChanged(bool focused) {
    if (!focused) focusVisible_ = false;
    requestFrame(FrameCause::WindowSystem);
}

// Walks the order backwards, so the element latest in it wins. The result indexes prev_, the last
// committed tree, and must not be used on nodes_.
std::optional<std::uint32_t> Scene::hitTest(Point p) const {
    for (auto it = prevOrder_.rbegin(); it != prevOrder_.rend(); ++it) {
        const Node& n = prev_[*it];
        if (!n.visual.empty() && n.visual.contains(p)) return *it;
    }
    return std::nullopt;
}

// Innermost element first, root last; computeHoverChain relies on this order when it cuts the
// chain at the captor.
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

// The nearest deciding ancestor wins: a plain label in the strip falls through to the strip and
// drags, while a button there stops the walk with false.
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
        // The chain {label, button, panel} with the button pressed becomes {button, panel}. If the
        // captor is not under the pointer, find returns the end and the whole chain goes, so
        // nothing is hovered. A press without a target leaves the chain uncut.
        const auto at = std::ranges::find(chain, pressTarget_);
        chain.erase(chain.begin(), at);
    }
    for (Id id : chain) {
        const Node* n = committed(id);
        if (n && !n->effDisabled) hoverChain_.insert(id);
    }
}

// Tab order is the committed order, limited to enabled, visible, focusable elements. With none of
// them, focus_ stays as it is.
void Scene::moveFocus(bool backwards) {
    std::vector<Id> order;
    for (std::uint32_t i : prevOrder_) {
        const Node& n = prev_[i];
        if (n.focusable && !n.effDisabled && !n.visual.empty()) order.push_back(n.id);
    }
    if (order.empty()) return;
    auto it = std::ranges::find(order, focus_);
    std::size_t k;
    // Without a current focus, or when it has left the list, Tab starts at the first element and
    // Shift+Tab at the last.
    if (it == order.end())
        k = backwards ? order.size() - 1 : 0;
    else {
        const auto cur = static_cast<std::size_t>(it - order.begin());
        // Adding the size before subtracting 1 keeps the unsigned value from wrapping: from 0 of 4
        // backwards gives (0 + 4 - 1) % 4 = 3.
        k = backwards ? (cur + order.size() - 1) % order.size() : (cur + 1) % order.size();
    }
    focus_ = order[k];
    focusVisible_ = true;
}

// Walks outward from the hit element to the first enabled area that can still move along its own
// axis; that area takes the whole delta.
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
        // During a glide the new delta adds to its target, not to the position reached so far, so
        // quick notches are not lost: at 100 and gliding to 148, another 48 aims at 196.
        const float from = easing ? st.easeTo : st.scroll[axis];
        const float next = std::clamp(from + delta, 0.f, room);
        if (next == from) continue;  // at its end: the wheel passes outward
        st.scrolledAt = app_.now();
        if (pixels || app_.reducedMotion()) {  // touchpads scroll 1:1
            st.scroll[axis] = next;
            st.easeStart = -1;
        } else {  // a wheel notch glides there over 120 ms
            // The glide restarts from the position now shown, so a change of target causes no
            // jump. A negative easeStart means that no glide runs.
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
    // Half a pixel of excess is tolerated, so rounding in the layout does not bring up a bar.
    if (n.content[axis] <= n.size[axis] + 0.5f) return std::nullopt;
    const Rect r = n.rect();
    const float track = n.size[axis] - 4;
    // The track is inset by 2 at each end. For a size of 204 and content of 816 it is 200, the
    // thumb 200 * 204 / 816 = 50 and the travel 150; an offset of 306 out of 612 puts the thumb at
    // 75. Very long content would shrink the thumb to a sliver, hence the minimum of 24.
    const float len = std::max(24.f, track * n.size[axis] / n.content[axis]);
    const ElementState* st = stateOf(n.id);
    const float offset = st ? st->scroll[axis] : 0;
    const float at = (track - len) * offset / std::max(1.f, n.content[axis] - n.size[axis]);
    // The band that takes presses is 10 wide, the thumb inside it only 6. The last value is the
    // thumb's travel, which dragThumb divides by.
    if (axis == 1) return Scrollbar{{r.right() - 10, r.y, 10, r.h}, {r.right() - 8, r.y + 2 + at, 6, len}, track - len};
    return Scrollbar{{r.x, r.bottom() - 10, r.w, 10}, {r.x + 2 + at, r.bottom() - 8, len, 6}, track - len};
}

// A press on an overlay scrollbar: on the thumb it starts a drag, elsewhere on the track it moves one
// page towards the press. True when the press belonged to a scrollbar.
bool Scene::pressScrollbar(Point p) {
    // Searches all elements rather than the ancestors of the topmost hit, because the bar overlays
    // the content and a child may lie under it.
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
        // A running glide is cancelled, so that it does not compete with the position set here.
        st.easeStart = -1;
        if (pos >= thumbStart && pos < thumbEnd) {
            // Keeps the pointer position and the offset at the press; dragThumb works from these
            // two for the whole drag.
            thumbDrag_ = {n.id, pos, st.scroll[axis]};
        } else {
            const float page = pos < thumbStart ? -n.size[axis] : n.size[axis];
            // The upper bound is positive, since scrollbarOf gave a bar only for content larger
            // than the area. With 204 of 816 visible, a page down from 500 stops at 612, not 704.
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
    // In a very short area the minimum thumb fills or exceeds the track; without travel there is
    // nothing to divide by.
    if (!bar || bar->travel <= 0) return;
    const int axis = n->mainAxis();
    const float moved = (axis == 1 ? p.y : p.x) - thumbDrag_.from;
    ElementState& st = states_[n->id];
    st.easeStart = -1;
    const float room = n->content[axis] - n->size[axis];
    // Scales thumb travel to content: with a travel of 150 and room of 612, 30 pixels scroll
    // 122.4. Starting from the press each time means that overshooting an end and coming back puts
    // the thumb under the pointer again.
    st.scroll[axis] = std::clamp(thumbDrag_.offset + moved * room / bar->travel, 0.f, room);
    st.scrolledAt = app_.now();
}

// Drains the queue in order, then derives the key path and hover from the final state. Clicks,
// keys and Escape last until the next call, so they must be read in between.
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
                // While a button is held the last position is kept, so the press can still be
                // dragged and released outside the window.
                if (!pointerDown_) pointer_.reset();
                break;
            case InputEvent::Press: {
                sawPress = true;
                pointer_ = e.p;
                if (e.button != MouseButton::Left) break;
                // Scrollbars are tried before elements, and such a press leaves focus_ alone.
                // pointerDown_ is still set, so moves keep being queued and the release ends the
                // drag.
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
                    // Ending the walk here leaves target at 0, so an enabled ancestor does not
                    // receive a press made on a disabled child.
                    if (n.effDisabled) break;  // disabled elements stop the pointer
                    if (n.interactive()) {
                        target = n.id;
                        focusableTarget = n.focusable;
                        break;
                    }
                }
                pressTarget_ = target;
                pointerDown_ = true;
                // A press on anything not focusable clears the focus, and a pointer press hides
                // the ring, which moveFocus shows again.
                focus_ = focusableTarget ? target : 0;
                focusVisible_ = false;
                break;
            }
            case InputEvent::Release:
                pointer_ = e.p;
                if (e.button != MouseButton::Left || !pointerDown_) break;
                pointerDown_ = false;
                thumbDrag_ = {};
                // A click needs the release inside the element that was pressed; dragging off it
                // before letting go cancels. pointer_ is set above because pointerInside tests it.
                if (pressTarget_ && pointerInside(pressTarget_)) clicks_.insert(pressTarget_);
                pressTarget_ = 0;
                break;
            case InputEvent::Wheel:
                scrollBy(e.p, e.dx, e.dy, e.pixels);
                break;
            case InputEvent::KeyPress: {
                sawKey = true;
                // Null when nothing is focused or the focused element is not in the committed
                // tree; Space and Enter then count as plain keys.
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
    // Built after the loop because Tab and presses change focus_: keys of this frame are scoped to
    // the element focused at its end.
    keyFocusPath_.clear();
    if (const auto it = prevIndex_.find(focus_); focus_ && it != prevIndex_.end())
        for (std::uint32_t i = it->second; i != noNode; i = prev_[i].parent) keyFocusPath_.push_back(prev_[i].id);
    // Comes last, since it depends on the pointer, the press target and pointerDown_ as the events
    // left them.
    computeHoverChain();
}

}  // namespace kit
