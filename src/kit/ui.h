#pragma once
// The frame context and element handles that view functions build the window content with.
//
//   ui.row().fillWidth().padding(6, 12).gap(12).centerY()([&] { ui.text(label).fontSize(13).grow(1); });
//   if (ui.pressable().label("返回").disabled(busy).clicked()) { ... }
//
// Interaction and bounds answered during a frame come from the previous frame's layout and the input
// that arrived since; layout and painting run after the view function returns.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kit/assets.h"
#include "kit/color.h"
#include "kit/geometry.h"
#include "kit/paint.h"
#include "kit/theme.h"

namespace kit {

enum class Weight : int { Regular = 400, Medium = 500, Semibold = 600, Bold = 700 };
enum class Key { Escape, Up, Down, Home, End, Enter, Space, Tab };
// Modifier keys held with a key press.
struct Mods {
    bool shift = false, ctrl = false, alt = false, meta = false;
    friend bool operator==(const Mods&, const Mods&) = default;
};
enum class GlassStyle { Regular, Clear };
enum class Kind : std::uint8_t {
    Column,
    Row,
    Box,
    VScroll,
    HScroll,
    Text,
    Icon,
    Image,
    Avatar,
    Spinner,
    Toggle,
    Checkbox,
    Button,
    Pressable
};

struct Shadow {
    float x = 0, y = 0, blur = 0, spread = 0;
    Color color{};
};
struct Glass {
    GlassStyle style = GlassStyle::Regular;
    Color tint{};
    bool interactive = false;
    bool preferNative = false;
};

// A row index that names no row.
inline constexpr std::size_t noRow = static_cast<std::size_t>(-1);

// How El::rows stands in for the rows it does not build.
struct RowsOptions {
    float estimate = 40;         // a row's height until it was built once; rows of one height: that height
    std::size_t reveal = noRow;  // a row to bring into view in this frame (a keyboard highlight)
};

class App;
class Window;
class Scene;
using DrawFn = std::move_only_function<void(Painter&, Rect)>;

// Items of a drop-down menu, declared every frame inside El::menu.
class Menu {
public:
    void separator();
    // True once: in the frame after the user chose this item.
    bool item(std::string_view text, bool enabled = true, bool checked = false);

private:
    friend class El;
    Menu(Scene& s, std::uint32_t node) : scene_(s), node_(node) {}
    Scene& scene_;
    std::uint32_t node_;
    int index_ = 0;
};

class Ui;

// A handle to one element of the frame being built; valid until the frame ends.
class El {
public:
    El(Ui* ui, std::uint32_t node) : ui_(ui), node_(node) {}

    // Opens the element, runs `children` (which adds its children) and closes it again.
    template <std::invocable F>
    El& operator()(F&& children) {
        open();
        std::forward<F>(children)();
        close();
        return *this;
    }
    template <std::invocable F>
    El& children(F&& f) {
        return (*this)(std::forward<F>(f));
    }
    // On a vertical scroll area: `count` rows, of which only those in or near its view, the one that
    // holds keyboard focus and `o.reveal` are built; `row(i)` adds row i as exactly one element. The rows
    // in between are stood in for by their height: as measured when last built (at this width), else
    // `o.estimate`. A row is keyed by its index unless `row` keys it. Screen readers see the rows built
    // and the list's row count.
    template <std::invocable<std::size_t> Row>
    El& rows(std::size_t count, const RowsOptions& o, Row&& row) {
        open();
        for (std::size_t i = beginRows(count, o); i != noRow; i = nextRow()) row(i);
        close();
        return *this;
    }

    // layout
    El& fill();
    El& fillWidth();
    El& fillHeight();
    El& grow(float g);
    El& shrink(float s);
    El& size(float w, float h);
    El& size(float d) { return size(d, d); }
    El& width(float w);
    El& height(float h);
    El& minWidth(float w);
    El& minHeight(float h);
    El& padding(float all) { return padding(all, all, all, all); }
    El& padding(float v, float h) { return padding(v, h, v, h); }
    El& padding(float t, float h, float b) { return padding(t, h, b, h); }
    El& padding(float t, float r, float b, float l);
    El& gap(float g);
    El& center();
    El& centerX();  // on a text: each line centred in the element
    El& centerY();
    El& singleLine();
    El& wrap();
    // look
    El& fontSize(float px);
    El& weight(Weight w);
    El& color(Color text);
    El& background(Color c);
    El& border(float w, Color c);
    El& borderTop(float w, Color c);
    El& borderRight(float w, Color c);
    El& borderBottom(float w, Color c);
    El& borderLeft(float w, Color c);
    El& radius(float r) { return radius(r, r, r, r); }
    El& radius(float tl, float tr, float br, float bl);
    El& shadow(const Shadow& s);
    El& glass(const Glass& g);
    El& opacity(float o);
    El& scale(float s);
    El& translate(float dx, float dy);
    // Runs after the view returns, in this frame: capture by value. `overflow` is how far beyond the
    // element's box the drawing may reach (a halo around it), so that that much is painted again.
    El& draw(DrawFn fn, float overflow = 0);
    // interaction
    // Disables the element and its subtree. A control (pressable, button, switch, checkbox) that sets
    // its own state keeps it even inside a disabled ancestor: `.disabled(false)` makes a live button
    // inside a disabled row; one that never calls it follows its ancestors.
    El& disabled(bool d = true);
    // A pressable that acts as a checkbox with content of its own: reported as a checkbox in this state
    // (to screen readers and harness queries). The view flips its value when the pressable is clicked.
    El& checked(bool on);
    // A button that opens a list (a popup or menu) and whether that list is open now, for screen readers.
    El& opensPopup(bool expanded);
    // A list whose options the user chooses from, and one option of it (the chosen one `selected`), for
    // screen readers; the option stays clickable like any pressable.
    El& listBox();
    El& option(bool selected);
    // A progress bar to screen readers, at `fraction` of its work (0 to 1, read out as a whole
    // percentage); a negative fraction means that the amount of work is unknown.
    El& progressBar(double fraction);
    El& label(std::string_view accessibleName);
    El& tooltip(std::string_view text);
    // What screen readers say after the name (the tooltip when none is given); shows nowhere.
    El& description(std::string_view text);
    El& focusable();
    El& focus();
    El& scrollIntoView();
    El& dragsWindow();
    template <std::invocable<Menu&> F>
    El& menu(F&& items) {
        Menu m = beginMenu();
        std::forward<F>(items)(m);
        return *this;
    }

    // queries
    bool hovered() const;
    bool pressed() const;
    bool clicked() const;
    bool changed() const;
    bool focused() const;
    // k pressed with exactly the modifiers m while focus is inside this element
    bool keyPressed(Key k, Mods m = {}) const;
    Rect bounds() const;           // window coordinates, from the previous frame (empty in the first)
    Rect screenBounds() const;     // after scale and translate, in global screen coordinates
    bool hasBounds() const;
    Id id() const;

private:
    void open();
    void close();
    std::size_t beginRows(std::size_t count, const RowsOptions& o);
    std::size_t nextRow();
    Menu beginMenu();
    Ui* ui_;
    std::uint32_t node_;
};

class Ui {
public:
    explicit Ui(Scene& scene) : scene_(scene) {}

    El column();
    El row();
    El box();
    El vscroll();
    El hscroll();
    El spinner();
    El pressable();
    El text(std::string_view s);
    El button(std::string_view text);
    El image(const Image& bitmapOrSvg);
    El icon(const Image& svg);
    El avatar(std::string_view name, const Image* photo = nullptr);
    // The switch and the checkbox write `on` during this frame when clicked: read it after the call.
    El toggle(bool& on);
    El checkbox(bool& on, std::string_view text = {});
    // Names the next element among its siblings so that its state (hover, focus, scrolling, a popup's
    // anchor) follows it across frames when the list changes; unkeyed elements are told apart by
    // their position, which shifts when an entry before them comes or goes.
    Ui& key(std::uint64_t k);
    Ui& key(std::string_view k);
    template <class T>
    requires std::is_integral_v<T> Ui& key(T k) { return key(static_cast<std::uint64_t>(k)); }

    const Theme& theme() const;  // this window's
    // Installs this window's theme record (nullopt: follow the owner or the system); a view may call
    // it every frame, since only a different record redraws.
    void setTheme(std::optional<Theme> t);
    Appearance appearance() const;
    bool reducedMotion() const;
    bool backdropActive() const;
    double time() const;  // seconds, monotonic, fixed for the frame
    // Keeps frames coming while called each frame: every tick of the kit's 60 Hz clock, or about `fps`
    // a second when given (a slow drawing that needs no more); the most frequent request wins.
    void animate(double fps = 0);
    // The view changed, in this frame, state that it reads itself (it switched screens, an animation
    // handed over to the next one): the next frame runs at once instead of waiting for input or a
    // request from outside, so that the window never rests on a picture of the old state.
    void followUp();
    std::optional<Point> pointer() const;
    // k pressed this frame with exactly the modifiers m (Shift+Down is not Down)
    bool keyPressed(Key k, Mods m = {}) const;
    bool escape();  // Escape pressed this frame; consumes it
    Window& window();
    App& app();

    Scene& scene() { return scene_; }

private:
    Scene& scene_;
};

}  // namespace kit
