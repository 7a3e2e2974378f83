/*
 * Turns the calls of a view function into nodes of the scene and answers its questions about
 * input. A Ui factory adds a node and returns an El, which holds only the Ui and the node's index;
 * modifiers look the node up again and write its fields, so a later call overrides an earlier one
 * on the same field. Queries go by the node's id, under which the scene finds input, state and the
 * last committed layout. A key therefore has to be set before its element is created.
 */
#include <algorithm>
#include <cassert>

#include "kit/app.h"
#include "kit/key_hash.h"
#include "kit/scene.h"
#include "kit/window.h"

namespace kit {

// ---- Ui: elements ----

El Ui::column() {
    return {this, scene_.add(Kind::Column)};
}
El Ui::row() {
    return {this, scene_.add(Kind::Row)};
}
El Ui::box() {
    return {this, scene_.add(Kind::Box)};
}
El Ui::vscroll() {
    return {this, scene_.add(Kind::VScroll)};
}
El Ui::hscroll() {
    return {this, scene_.add(Kind::HScroll)};
}
El Ui::spinner() {
    // Each frame that declares a spinner asks for the next one, so the requests stop once the view
    // leaves it out.
    if (!scene_.app().reducedMotion()) animate();
    return {this, scene_.add(Kind::Spinner)};
}
El Ui::pressable() {
    const auto i = scene_.add(Kind::Pressable);
    scene_.node(i).focusable = true;
    return {this, i};
}

El Ui::text(std::string_view s) {
    const auto i = scene_.add(Kind::Text);
    scene_.node(i).text = scene_.keep(s);
    return {this, i};
}

El Ui::button(std::string_view s) {
    const auto i = scene_.add(Kind::Button);
    Node& n = scene_.node(i);
    n.text = scene_.keep(s);
    n.focusable = true;
    n.pad[0] = n.pad[2] = 6;
    n.pad[1] = n.pad[3] = 12;
    n.minSize[1] = 28;
    n.weight = static_cast<int>(Weight::Medium);
    return {this, i};
}

El Ui::image(const Image& img) {
    const auto i = scene_.add(Kind::Image);
    scene_.node(i).image = scene_.keepImage(img);
    return {this, i};
}

El Ui::icon(const Image& svg) {
    const auto i = scene_.add(Kind::Icon);
    scene_.node(i).image = scene_.keepImage(svg);
    return {this, i};
}

El Ui::avatar(std::string_view name, const Image* photo) {
    const auto i = scene_.add(Kind::Avatar);
    Node& n = scene_.node(i);
    n.text = scene_.keep(name);
    if (photo && !photo->empty()) n.image = scene_.keepImage(*photo);
    return {this, i};
}

// A switch or checkbox reads this frame's clicks when it is created and flips the bound value then, so
// code after it in the same frame sees the new value.
static std::uint32_t boundControl(Ui* ui, Scene& s, Kind kind, bool& on) {
    const auto i = s.add(kind);
    Node& n = s.node(i);
    n.focusable = true;
    n.checkable = true;
    if (s.clickedId(n.id)) {
        on = !on;
        n.changed = true;
    }
    n.checked = on;
    // The node keeps the address, not a copy, so the bool should be state that outlives the view
    // call; a local of the view function would leave the pointer dangling.
    n.bound = &on;
    ElementState& st = s.state(n.id);
    const float target = on ? 1.f : 0.f;
    // A negative thumb has no earlier position to slide from, so the control appears at its end
    // position instead of moving there.
    if (st.thumb < 0 || s.app().reducedMotion()) {
        st.thumb = target;
    } else if (n.changed) {
        // Starting from the current position keeps a reversal smooth: switched on, the thumb is at
        // 0.4 after 60 ms; a second click then slides it from 0.4 to 0, passing 0.2 after 75 ms.
        st.thumbFrom = st.thumb;
        st.thumbStart = s.frameTime();
    }
    if (st.thumb != target) {  // 150 ms slide
        const double k = std::clamp((s.frameTime() - st.thumbStart) / 0.15, 0.0, 1.0);
        // At the end the target itself is assigned, not the interpolated sum, so the comparisons
        // with target hold exactly and the requests for frames stop.
        st.thumb = k >= 1 ? target : st.thumbFrom + (target - st.thumbFrom) * static_cast<float>(k);
        if (st.thumb != target) ui->animate();
    }
    return i;
}

El Ui::toggle(bool& on) {
    return {this, boundControl(this, scene_, Kind::Toggle, on)};
}

El Ui::checkbox(bool& on, std::string_view text) {
    const auto i = boundControl(this, scene_, Kind::Checkbox, on);
    scene_.node(i).text = scene_.keep(text);
    return {this, i};
}

Ui& Ui::key(std::uint64_t k) {
    // The hash waits in the scene for the next element added, and the returned Ui lets that call
    // follow directly, as in ui.key(i).row().
    scene_.setKey(keyHash(k));
    return *this;
}
Ui& Ui::key(std::string_view k) {
    scene_.setKey(keyHash(k));
    return *this;
}

// ---- Ui: frame-wide ----

const Theme& Ui::theme() const {
    return scene_.window().theme();
}
void Ui::setTheme(std::optional<Theme> t) {
    scene_.window().setTheme(std::move(t));
}
Appearance Ui::appearance() const {
    return scene_.app().appearance();
}
bool Ui::reducedMotion() const {
    return scene_.app().reducedMotion();
}
bool Ui::backdropActive() const {
    return scene_.window().backdropActive();
}
double Ui::time() const {
    return scene_.frameTime();
}
void Ui::animate(double fps) {
    // Converts a rate into seconds between frames: 10 fps gives 0.1. Zero or a negative rate gives
    // 0, the request for every tick, without dividing by zero.
    scene_.markAnimate(fps > 0 ? 1 / fps : 0);
}
void Ui::followUp() {
    scene_.markFollowUp();
}
std::optional<Point> Ui::pointer() const {
    return scene_.readPointer();
}
bool Ui::keyPressed(Key k, Mods m) const {
    return scene_.keyDown(k, m);
}
bool Ui::escape() {
    return scene_.consumeEscape();
}
Window& Ui::window() {
    return scene_.window();
}
App& Ui::app() {
    return scene_.app();
}

// ---- El: modifiers ----

#define KIT_NODE (ui_->scene().node(node_))

void El::open() {
    ui_->scene().open(node_);
}
void El::close() {
    ui_->scene().close(node_);
}
std::size_t El::beginRows(std::size_t count, const RowsOptions& o) {
    return ui_->scene().beginRows(node_, count, o);
}
std::size_t El::nextRow() {
    return ui_->scene().nextRow();
}

El& El::fill() {
    // Index 0 is the horizontal axis and 1 the vertical one, here and in fixed, minSize, minSet
    // and center.
    KIT_NODE.sizing[0] = KIT_NODE.sizing[1] = Sizing::Fill;
    return *this;
}
El& El::fillWidth() {
    KIT_NODE.sizing[0] = Sizing::Fill;
    return *this;
}
El& El::fillHeight() {
    KIT_NODE.sizing[1] = Sizing::Fill;
    return *this;
}
El& El::grow(float g) {
    KIT_NODE.grow = std::max(0.f, g);
    return *this;
}
El& El::shrink(float s) {
    KIT_NODE.shrink = std::max(0.f, s);
    return *this;
}
El& El::size(float w, float h) {
    return width(w).height(h);
}
El& El::width(float w) {
    // Fixed and Fill share one field per axis, so the last call wins: fillWidth().width(80) is 80
    // wide, width(80).fillWidth() fills.
    KIT_NODE.sizing[0] = Sizing::Fixed;
    KIT_NODE.fixed[0] = std::max(0.f, w);
    return *this;
}
El& El::height(float h) {
    KIT_NODE.sizing[1] = Sizing::Fixed;
    KIT_NODE.fixed[1] = std::max(0.f, h);
    return *this;
}
El& El::minWidth(float w) {
    KIT_NODE.minSize[0] = std::max(0.f, w);
    // minSet tells a minimum the view asked for, even 0, from a default such as the button's
    // height of 28, which leaves the flag alone.
    KIT_NODE.minSet[0] = true;
    return *this;
}
El& El::minHeight(float h) {
    KIT_NODE.minSize[1] = std::max(0.f, h);
    KIT_NODE.minSet[1] = true;
    return *this;
}
El& El::padding(float t, float r, float b, float l) {
    Node& n = KIT_NODE;
    n.pad[0] = t, n.pad[1] = r, n.pad[2] = b, n.pad[3] = l;
    return *this;
}
El& El::gap(float g) {
    KIT_NODE.gap = std::max(0.f, g);
    return *this;
}
El& El::center() {
    KIT_NODE.center[0] = KIT_NODE.center[1] = true;
    return *this;
}
El& El::centerX() {
    KIT_NODE.center[0] = true;
    return *this;
}
El& El::centerY() {
    KIT_NODE.center[1] = true;
    return *this;
}
El& El::singleLine() {
    KIT_NODE.singleLine = true;
    return *this;
}
El& El::wrap() {
    KIT_NODE.wrap = true;
    KIT_NODE.singleLine = false;
    return *this;
}
El& El::fontSize(float px) {
    KIT_NODE.fontSize = std::max(1.f, px);
    return *this;
}
El& El::weight(Weight w) {
    KIT_NODE.weight = static_cast<int>(w);
    return *this;
}
El& El::color(Color c) {
    KIT_NODE.hasColor = true;
    KIT_NODE.color = c;
    return *this;
}
El& El::background(Color c) {
    KIT_NODE.background = c;
    return *this;
}
El& El::border(float w, Color c) {
    // Sides count clockwise from the top. All four are overwritten, so a single side is changed
    // after this call: border(1, c).borderBottom(0, c) leaves three lines.
    for (int s = 0; s < 4; ++s) KIT_NODE.borderWidth[s] = w, KIT_NODE.borderColor[s] = c;
    return *this;
}
El& El::borderTop(float w, Color c) {
    KIT_NODE.borderWidth[0] = w, KIT_NODE.borderColor[0] = c;
    return *this;
}
El& El::borderRight(float w, Color c) {
    KIT_NODE.borderWidth[1] = w, KIT_NODE.borderColor[1] = c;
    return *this;
}
El& El::borderBottom(float w, Color c) {
    KIT_NODE.borderWidth[2] = w, KIT_NODE.borderColor[2] = c;
    return *this;
}
El& El::borderLeft(float w, Color c) {
    KIT_NODE.borderWidth[3] = w, KIT_NODE.borderColor[3] = c;
    return *this;
}
El& El::radius(float tl, float tr, float br, float bl) {
    KIT_NODE.radius = {tl, tr, br, bl};
    return *this;
}
El& El::shadow(const Shadow& s) {
    KIT_NODE.shadow = ui_->scene().keepShadow(s);
    return *this;
}
El& El::glass(const Glass& g) {
    KIT_NODE.glass = ui_->scene().keepGlass(g);
    return *this;
}
El& El::opacity(float o) {
    KIT_NODE.opacity = std::clamp(o, 0.f, 1.f);
    return *this;
}
El& El::scale(float s) {
    KIT_NODE.scale = s;
    return *this;
}
El& El::translate(float dx, float dy) {
    KIT_NODE.translate = {dx, dy};
    return *this;
}
El& El::draw(DrawFn fn, float overflow) {
    KIT_NODE.draw = ui_->scene().keepDraw(std::move(fn));
    KIT_NODE.drawOverflow = std::max(0.f, overflow);
    return *this;
}
El& El::disabled(bool d) {
    KIT_NODE.disabled = d;
    // Only a control records the setting as its own; on a container, disabled(false) therefore
    // does not count as an exception to a disabled ancestor.
    KIT_NODE.ownDisabled = KIT_NODE.isControl();
    return *this;
}
El& El::checked(bool on) {
    assert(KIT_NODE.kind == Kind::Pressable && "checked() applies to pressables");
    KIT_NODE.checkable = true;
    KIT_NODE.checked = on;
    return *this;
}
El& El::label(std::string_view s) {
    KIT_NODE.label = ui_->scene().keep(s);
    return *this;
}
El& El::tooltip(std::string_view s) {
    KIT_NODE.tooltip = ui_->scene().keep(s);
    return *this;
}
El& El::description(std::string_view s) {
    KIT_NODE.description = ui_->scene().keep(s);
    return *this;
}
El& El::focusable() {
    KIT_NODE.focusable = true;
    return *this;
}
El& El::focus() {
    KIT_NODE.wantsFocus = true;
    return *this;
}
El& El::scrollIntoView() {
    KIT_NODE.intoView = true;
    return *this;
}
El& El::dragsWindow() {
    KIT_NODE.dragRegion = true;
    return *this;
}
El& El::opensPopup(bool expanded) {
    KIT_NODE.hasPopup = true;
    KIT_NODE.expanded = expanded;
    return *this;
}
El& El::listBox() {
    KIT_NODE.listBox = true;
    return *this;
}
El& El::option(bool selected) {
    KIT_NODE.option = true;
    KIT_NODE.selected = selected;
    return *this;
}
El& El::progressBar(double fraction) {
    KIT_NODE.progressBar = true;
    // Every negative value becomes -1, the mark for an unknown amount, and values above 1 are
    // capped: -0.2 gives -1, 0.25 stays, 1.4 gives 1.
    KIT_NODE.progress = fraction < 0 ? -1.f : static_cast<float>(std::min(fraction, 1.0));
    return *this;
}
Menu El::beginMenu() {
    // Has to run before the items are declared, since Menu adds them through the menu field of
    // this node.
    ui_->scene().beginMenu(node_);
    KIT_NODE.hasPopup = true;
    KIT_NODE.queriedClick = true;
    return Menu(ui_->scene(), node_);
}

// ---- El: queries ----

bool El::hovered() const {
    // The disabled state is read as it stands at this call, so disabled() must come before the
    // query in the chain, as in .disabled(busy).clicked().
    return !ui_->scene().disabledInFrame(node_) && ui_->scene().hoveredId(KIT_NODE.id);
}
bool El::pressed() const {
    KIT_NODE.queriedClick = true;
    return !ui_->scene().disabledInFrame(node_) && ui_->scene().pressedId(KIT_NODE.id);
}
bool El::clicked() const {
    KIT_NODE.queriedClick = true;
    return !ui_->scene().disabledInFrame(node_) && ui_->scene().clickedId(KIT_NODE.id);
}
bool El::changed() const {
    return KIT_NODE.changed;
}
bool El::focused() const {
    return ui_->scene().focusId() == KIT_NODE.id;
}
bool El::keyPressed(Key k, Mods m) const {
    return ui_->scene().keyInside(KIT_NODE.id, k, m);
}
Rect El::bounds() const {
    const Node* n = ui_->scene().committed(KIT_NODE.id);
    // Without a committed node, as in the element's first frame, the result is an empty rectangle;
    // hasBounds() tells that from an element that really is empty.
    return n ? n->rect() : Rect{};
}
Rect El::screenBounds() const {
    const Node* n = ui_->scene().committed(KIT_NODE.id);
    if (!n) return {};
    const Point o = ui_->scene().window().screenOrigin();
    // `visual` is the box after scale and translate, in window coordinates; a box at (10, 20) in a
    // window at (300, 200) gives (310, 220) with its size unchanged.
    return {n->visual.x + o.x, n->visual.y + o.y, n->visual.w, n->visual.h};
}
bool El::hasBounds() const {
    return ui_->scene().committed(KIT_NODE.id) != nullptr;
}
Id El::id() const {
    return KIT_NODE.id;
}

#undef KIT_NODE

// ---- Menu ----

void Menu::separator() {
    MenuItemDef item;
    item.separator = true;
    // index_ is left alone, so separators take no number: in Copy, separator, Paste the items are
    // 0 and 1, as Window::afterFrame() counts them too.
    scene_.addMenuItem(scene_.node(node_).menu, std::move(item));
}

bool Menu::item(std::string_view text, bool enabled, bool checked) {
    scene_.addMenuItem(scene_.node(node_).menu, {std::string(text), enabled, checked, false});
    // The scene is asked first so that index_ advances for disabled items as well; with the
    // operands swapped, the items after a disabled one would answer for their neighbours. A choice
    // is matched by position, so the items should keep their order between frames.
    return scene_.menuItemChosen(node_, index_++) && enabled;
}

}  // namespace kit
