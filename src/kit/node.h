#pragma once
// One element of a frame's tree, as built by the view and completed by layout.
#include <cstdint>
#include <limits>
#include <string_view>

#include "kit/ui.h"

namespace kit {

inline constexpr std::uint32_t noNode = std::numeric_limits<std::uint32_t>::max();

enum class Sizing : std::uint8_t { Fit, Fixed, Fill };

struct Node {
    Kind kind = Kind::Box;
    Id id = 0;
    std::uint64_t keyHash = 0;  // the hash given by Ui::key, when keyed
    bool keyed = false;
    bool duplicate = false;  // its identity was taken in this frame (a missing key): it got a derived one
    std::uint32_t parent = noNode, first = noNode, last = noNode, next = noNode;
    bool opened = false;

    // sizing, per axis (0 = x, 1 = y)
    Sizing sizing[2] = {Sizing::Fit, Sizing::Fit};
    float fixed[2] = {0, 0};
    float grow = -1, shrink = -1;  // -1: the kind's default
    float minSize[2] = {0, 0};
    bool minSet[2] = {false, false};  // a minimum the screen set, which replaces the automatic one
    float pad[4] = {0, 0, 0, 0};  // top, right, bottom, left
    float gap = 0;
    bool center[2] = {false, false};
    bool singleLine = false, wrap = false;

    // look
    float fontSize = 0;  // 0: inherited
    int weight = 0;
    bool hasColor = false;
    Color color, background;
    float borderWidth[4] = {0, 0, 0, 0};  // top, right, bottom, left
    Color borderColor[4];
    Corners radius;
    int shadow = -1, glass = -1, draw = -1, image = -1, menu = -1;  // indices into the frame's side tables
    float drawOverflow = 0;  // how far the draw function may paint beyond the box
    float opacity = 1, scale = 1;
    Point translate;

    // content and interaction
    std::string_view text, label, tooltip, description;
    bool* bound = nullptr;  // toggle and checkbox, valid only while the view runs
    bool checkable = false, checked = false, changed = false;
    bool hasPopup = false, expanded = false;  // a button that opens a list, and whether it is open
    bool listBox = false;                     // a list of selectable options
    bool rowList = false;                     // a scroll area of El::rows, which builds some of its rows
    std::size_t rowCount = 0;                 // all of its rows, built or not
    bool option = false, selected = false;    // one option of a list box, and whether it is the chosen one
    bool progressBar = false;                 // a progress bar, `progress` of the way (negative: unknown)
    float progress = -1;
    bool ownDisabled = false;  // a control that set its own state keeps it inside a disabled ancestor
    bool disabled = false, focusable = false, wantsFocus = false, intoView = false, dragRegion = false;
    bool queriedClick = false;

    // resolved after the view returns
    float effFont = 13;
    int effWeight = 400;
    Color effColor;
    float effOpacity = 1;
    bool effDisabled = false;
    bool dimmed = false;    // inside a disabled pressable (its own content, not a live control within it)
    Color baseColor;        // the inherited colour and opacity before dimming
    float baseOpacity = 1;

    // layout results
    float fit[2] = {0, 0};
    float floorHeight = 0;  // the least height layout gives it: its content, with scroll areas at their least
    float size[2] = {0, 0};
    float pos[2] = {0, 0};      // window coordinates, before any transform
    float content[2] = {0, 0};  // scroll areas: size of the content
    std::uint32_t line = 0;     // wrapping rows: which line the element sits on
    std::string_view visibleText;

    // commit results
    float ws = 1, wtx = 0, wty = 0;  // transform to window coordinates (uniform scale, then offset)
    Rect visual;                     // after transforms, clipped by scroll ancestors
    Rect clip;                       // the clip the element paints under
    bool offscreen = false;

    Rect rect() const { return {pos[0], pos[1], size[0], size[1]}; }
    bool isContainer() const {
        return kind == Kind::Column || kind == Kind::Row || kind == Kind::Box || kind == Kind::VScroll ||
               kind == Kind::HScroll || kind == Kind::Pressable || kind == Kind::Button;
    }
    bool isScroll() const { return kind == Kind::VScroll || kind == Kind::HScroll; }
    bool isControl() const {
        return kind == Kind::Pressable || kind == Kind::Button || kind == Kind::Toggle || kind == Kind::Checkbox;
    }
    bool interactive() const {
        return kind == Kind::Pressable || kind == Kind::Button || kind == Kind::Toggle || kind == Kind::Checkbox ||
               queriedClick;
    }
    // Main axis of a container: 0 for rows, 1 for columns; boxes have none (-1).
    int mainAxis() const {
        switch (kind) {
            case Kind::Row:
            case Kind::HScroll:
            case Kind::Button:
            case Kind::Pressable:
                return 0;
            case Kind::Column:
            case Kind::VScroll:
                return 1;
            default:
                return -1;
        }
    }
};

// Grow and shrink factors on `axis`: the element's own, or its kind's default. A fill element grows
// on its parent's main axis and may shrink there. Containers, text and checkboxes shrink, as flex items
// do in CSS; fixed-size leaves (icons, images, avatars, spinners, switches) and buttons keep their size.
inline float growOf(const Node& n, int axis) {
    return n.grow >= 0 ? n.grow : (n.sizing[axis] == Sizing::Fill ? 1.f : 0.f);
}
inline float shrinkOf(const Node& n, int axis) {
    if (n.shrink >= 0) return n.shrink;
    if (n.sizing[axis] == Sizing::Fill) return 1;
    switch (n.kind) {
        case Kind::Column:
        case Kind::Row:
        case Kind::Box:
        case Kind::Pressable:
        case Kind::Text:
        case Kind::VScroll:
        case Kind::HScroll:
        case Kind::Checkbox:
            return 1;
        default:
            return 0;
    }
}

}  // namespace kit
