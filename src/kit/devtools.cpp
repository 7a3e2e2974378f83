/*
 * Draws the developer overlay on top of a frame. One pass over the elements outlines each visible
 * one and remembers which lies under the pointer; the text lines are then gathered, and the panel
 * is sized to their number before they are painted. It reads the nodes as they are and leaves the
 * painter's state as it found it.
 */
#include "kit/devtools.h"

#include <fmt/format.h>
#include <QPainter>

#include "kit/scene.h"
#include "kit/text.h"

namespace kit {

namespace {
// The table is indexed by the enumerator's value, so a new Kind needs its name at the same
// position here.
const char* kindName(Kind k) {
    static constexpr const char* names[] = {"column", "row",      "box",    "vscroll",  "hscroll",
                                            "text",   "icon",     "image",  "avatar",   "spinner",
                                            "toggle", "checkbox", "button", "pressable"};
    return names[static_cast<int>(k)];
}
const char* sizingName(Sizing s) {
    return s == Sizing::Fit ? "Fit" : s == Sizing::Fixed ? "Fixed" : "Fill";
}
}  // namespace

void paintDevTools(QPainter& qp, Scene& scene, const std::vector<Node>& nodes,
                   const std::vector<std::uint32_t>& order) {
    qp.save();
    // The rectangles in visual are in window coordinates, so a transform, clip or opacity left by
    // earlier painting would misplace, cut or fade the overlay. The restore at the end brings them
    // back.
    qp.setWorldTransform(QTransform());
    qp.setClipping(false);
    qp.setOpacity(1);
    qp.setBrush(Qt::NoBrush);
    const QColor container(47, 107, 255, 140), text(48, 164, 108, 160), interactive(247, 107, 21, 190);
    const Node* hovered = nullptr;
    const auto pointer = scene.readPointer();
    for (std::uint32_t i : order) {
        const Node& n = nodes[i];
        if (n.visual.empty()) continue;
        QColor c = n.interactive() ? interactive : n.kind == Kind::Text ? text : container;
        // Set after the other choices, so that the mark for a duplicate wins over the element's
        // kind.
        if (n.duplicate) c = QColor(229, 72, 77);
        // A pen of width 0 is cosmetic: it stays one device pixel wide at any scale.
        qp.setPen(QPen(c, 0));
        qp.drawRect(QRectF(n.visual.x + 0.25, n.visual.y + 0.25, n.visual.w - 0.5, n.visual.h - 0.5));
        // The loop goes on after a hit, so a later element in the order replaces an earlier one
        // and a child painted over its parent is the one described.
        if (pointer && n.visual.contains(*pointer)) hovered = &n;
    }
    std::vector<std::string> lines{
        fmt::format("{} elements", nodes.size()),
        fmt::format("build {:.2f} ms  layout {:.2f} ms  paint {:.2f} ms", scene.times().build, scene.times().layout,
                    scene.times().paint),
        fmt::format("text cache {} entries, {:.0f}% hits", scene.text().size(), scene.text().hitRate() * 100)};
    if (hovered) {
        const Node& n = *hovered;
        qp.setPen(QPen(QColor(255, 196, 0), 1.5));
        qp.drawRect(QRectF(n.visual.x, n.visual.y, n.visual.w, n.visual.h));
        lines.push_back(fmt::format("{} #{:016x}", kindName(n.kind), n.id));
        if (!n.label.empty()) lines.push_back(fmt::format("label: {}", n.label));
        lines.push_back(fmt::format("{:.1f},{:.1f} {:.1f}×{:.1f}", n.pos[0], n.pos[1], n.size[0], n.size[1]));
        // grow and shrink along the parent's main axis (a box's children: the width)
        const int axis = n.parent != noNode && nodes[n.parent].mainAxis() == 1 ? 1 : 0;
        lines.push_back(fmt::format("w {} h {} grow {} shrink {}", sizingName(n.sizing[0]), sizingName(n.sizing[1]),
                                    growOf(n, axis), shrinkOf(n, axis)));
        lines.push_back(fmt::format("font {} / {}  opacity {:.2f}{}", n.effFont, n.effWeight, n.effOpacity,
                                    n.effDisabled ? "  disabled" : ""));
    }
    const float lh = 14, width = 260;
    // Anchored to the bottom right corner, the panel grows upward. Three lines make it 3 * 14 + 8
    // = 50 high with its top 56 above the lower edge, which leaves a margin of 6.
    const QRectF panel(scene.size().w - width - 6, scene.size().h - lh * static_cast<float>(lines.size()) - 14, width,
                       lh * static_cast<float>(lines.size()) + 8);
    qp.setPen(Qt::NoPen);
    qp.setBrush(QColor(20, 20, 28, 215));
    qp.drawRoundedRect(panel, 6, 6);
    for (std::size_t k = 0; k < lines.size(); ++k)
        scene.text().paint(qp,
                           {static_cast<float>(panel.x() + 8),
                            static_cast<float>(panel.y() + 4 + lh * static_cast<float>(k)), width - 16, lh},
                           lines[k], 10, 400, true, Color::rgba(240, 240, 245));
    qp.restore();
}

}  // namespace kit
