// Layout: a flexbox subset computed in five linear sweeps over the node arena. A child's index is always
// larger than its parent's, so a reverse sweep works bottom-up and a forward sweep top-down. Widths
// are settled before heights because the height of wrapped text depends on its width.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kit/scene.h"
#include "kit/text.h"

namespace kit {

namespace {

float padSum(const Node& n, int axis) {
    return axis == 0 ? n.pad[1] + n.pad[3] : n.pad[0] + n.pad[2];
}
float padStart(const Node& n, int axis) {
    return axis == 0 ? n.pad[3] : n.pad[0];
}

float contribution(const Node& c, int axis) {
    return std::max(c.minSize[axis], c.sizing[axis] == Sizing::Fixed ? c.fixed[axis] : c.fit[axis]);
}

// The least size layout gives an element on `axis`. Heights have an automatic minimum, as flex items
// have in CSS (`min-height: auto`): an element keeps its content's height, counting the scroll areas
// inside it at their own minimum, so a long list gives up its room before the header or the error line
// beside it. Widths keep only the minimum a screen set: text elides or wraps instead.
float floorOf(const Node& c, int axis) {
    return axis == 1 ? c.floorHeight : c.minSize[0];
}

// Size on an axis that is not the parent's main axis.
float crossSize(const Node& c, int axis, float avail) {
    float v;
    if (c.sizing[axis] == Sizing::Fixed)
        v = c.fixed[axis];
    else if (c.sizing[axis] == Sizing::Fill)
        v = avail;
    else
        v = shrinkOf(c, axis) > 0 ? std::min(c.fit[axis], avail) : c.fit[axis];
    return std::max(floorOf(c, axis), std::max(0.f, v));
}

float containerFit(std::vector<Node>& nodes, const Node& n, int axis);

template <class F>
void forChildren(std::vector<Node>& nodes, const Node& n, F&& f) {
    for (std::uint32_t c = n.first; c != noNode; c = nodes[c].next) f(nodes[c]);
}

// Fit size on `axis` of an element whose size depends neither on text nor on children. An icon is as
// high as its font size; an icon or image given one side takes the other from its aspect ratio.
float leafFit(const Node& n, int axis, const std::vector<Image>& images) {
    switch (n.kind) {
        case Kind::Icon:
        case Kind::Image: {
            const Size s = n.image >= 0 ? images[static_cast<std::size_t>(n.image)].size() : Size{};
            const float along = axis == 0 ? s.w : s.h, across = axis == 0 ? s.h : s.w;
            const float ratio = across > 0 ? along / across : 1;
            const int other = 1 - axis;
            if (n.sizing[other] == Sizing::Fixed) return n.fixed[other] * ratio;
            if (n.kind == Kind::Image) return along;
            return axis == 1 ? n.effFont : n.effFont * ratio;
        }
        case Kind::Avatar:
            return 24;
        case Kind::Spinner:
            return 1.25f * n.effFont;
        case Kind::Toggle:
            return axis == 0 ? 32.f : 18.f;
        default:
            return 0;
    }
}

// Fit size of a container on `axis`: its children side by side on its main axis, else the largest.
float containerFit(std::vector<Node>& nodes, const Node& n, int axis) {
    float sum = 0, largest = 0;
    int count = 0;
    forChildren(nodes, n, [&](const Node& c) {
        const float v = contribution(c, axis);
        sum += v;
        largest = std::max(largest, v);
        ++count;
    });
    const float content = n.mainAxis() == axis ? sum + n.gap * static_cast<float>(std::max(0, count - 1)) : largest;
    return content + padSum(n, axis);
}

// Shares the room `avail` on the parent's main axis among `items` (flex grow and shrink). As in CSS,
// items grow or shrink by their factors (shrinking weighs each by its basis); an item that would end
// below its least size is frozen there and the others share what is left, round after round.
void distribute(std::vector<Node*>& items, int axis, float avail, float gap, bool scrollAxis) {
    if (items.empty()) return;
    const std::size_t count = items.size();
    const float gaps = gap * static_cast<float>(count - 1);
    std::vector<float> basis(count), size(count);
    std::vector<bool> frozen(count, false);
    float hypothetical = gaps;
    for (std::size_t i = 0; i < count; ++i) {
        const Node& c = *items[i];
        // the starting size, never below the minimum a screen set
        basis[i] = std::max(c.minSize[axis], c.sizing[axis] == Sizing::Fixed  ? c.fixed[axis]
                                             : c.sizing[axis] == Sizing::Fill ? 0
                                                                              : c.fit[axis]);
        hypothetical += std::max(basis[i], floorOf(c, axis));
    }
    const bool growing = hypothetical < avail;
    for (std::size_t i = 0; i < count; ++i) {
        const Node& c = *items[i];
        const bool flexes = growing ? growOf(c, axis) > 0 : !scrollAxis && shrinkOf(c, axis) > 0;
        size[i] = flexes ? basis[i] : std::max(basis[i], floorOf(c, axis));
        frozen[i] = !flexes;
    }
    for (std::size_t round = 0; round <= count; ++round) {
        float remaining = avail - gaps, weights = 0;
        for (std::size_t i = 0; i < count; ++i) {
            remaining -= frozen[i] ? size[i] : basis[i];
            if (!frozen[i])
                weights += growing ? growOf(*items[i], axis) : shrinkOf(*items[i], axis) * basis[i];
        }
        if (weights <= 0) break;
        bool froze = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (frozen[i]) continue;
            const float weight = growing ? growOf(*items[i], axis) : shrinkOf(*items[i], axis) * basis[i];
            size[i] = basis[i] + remaining * weight / weights;
            if (size[i] < floorOf(*items[i], axis)) {
                size[i] = floorOf(*items[i], axis);
                frozen[i] = froze = true;
            }
        }
        if (!froze) break;
    }
    for (std::size_t i = 0; i < count; ++i)
        items[i]->size[axis] = std::max(floorOf(*items[i], axis), std::max(0.f, size[i]));
}

// A wrapping row: children go onto lines greedily by contribution, then grow and shrink within each
// line; each child learns its line.
void wrapLines(std::vector<Node*>& items, float inner, float gap) {
    std::vector<Node*> line;
    float used = 0;
    std::uint32_t lineIndex = 0;
    auto flush = [&] {
        distribute(line, 0, inner, gap, false);
        line.clear();
        used = 0;
        ++lineIndex;
    };
    for (Node* c : items) {
        const float v = contribution(*c, 0);
        if (!line.empty() && used + gap + v > inner) flush();
        used += (line.empty() ? 0 : gap) + v;
        c->line = lineIndex;
        line.push_back(c);
    }
    if (!line.empty()) flush();
}

// The automatic least height of `n` once its fit height is known (see floorOf). A set minimum
// replaces it; a set height is kept; a vertical scroll area needs no room; text, buttons and leaves
// need their fit; a container needs its children's least heights, and all of a child that does not
// shrink.
float heightFloor(std::vector<Node>& nodes, const Node& n) {
    if (n.minSet[1]) return n.minSize[1];
    float own;
    if (n.sizing[1] == Sizing::Fixed)
        own = n.fixed[1];
    else if (n.kind == Kind::VScroll)
        own = 0;
    else if (!n.isContainer() || n.kind == Kind::Button || n.wrap)
        own = n.fit[1];
    else {
        float sum = 0, largest = 0;
        int count = 0;
        forChildren(nodes, n, [&](const Node& c) {
            const float v = shrinkOf(c, 1) > 0 ? c.floorHeight : contribution(c, 1);
            sum += v;
            largest = std::max(largest, v);
            ++count;
        });
        own = (n.mainAxis() == 1 ? sum + n.gap * static_cast<float>(std::max(0, count - 1)) : largest) +
              padSum(n, 1);
    }
    return std::max(n.minSize[1], own);
}

}  // namespace

void Scene::layout() {
    TextCache& text = *text_;
    std::vector<Node*> items;
    std::vector<std::vector<float>> lineSizes;  // wrapping rows: cross size of each line
    std::vector<std::uint32_t> lineOf(nodes_.size(), noNode);

    // Sweep 1: fit widths, bottom-up.
    for (std::size_t k = nodes_.size(); k-- > 0;) {
        Node& n = nodes_[k];
        const float px = n.effFont;
        switch (n.kind) {
            case Kind::Text:
                n.fit[0] = text.naturalWidth(n.text, px, n.effWeight) + padSum(n, 0);
                break;
            case Kind::Button:
                n.fit[0] = text.naturalWidth(n.text, px, n.effWeight) + padSum(n, 0);
                break;
            case Kind::Checkbox:
                n.fit[0] = 16 + (n.text.empty() ? 0 : 8 + text.naturalWidth(n.text, px, n.effWeight)) + padSum(n, 0);
                break;
            case Kind::Icon:
            case Kind::Image:
            case Kind::Avatar:
            case Kind::Spinner:
            case Kind::Toggle:
                n.fit[0] = leafFit(n, 0, images_);
                break;
            default:
                n.fit[0] = containerFit(nodes_, n, 0);
        }
    }

    // Sweeps 2 and 4: final sizes on `axis`, top-down. Along a container's main axis its children share
    // the room (a wrapping row line by line); across it each child takes its cross size.
    auto arrange = [&](int axis, float rootSize) {
        nodes_[0].size[axis] = rootSize;
        for (std::size_t k = 0; k < nodes_.size(); ++k) {
            Node& n = nodes_[k];
            if (n.first == noNode) continue;
            const float inner = std::max(0.f, n.size[axis] - padSum(n, axis));
            if (n.mainAxis() == axis) {
                items.clear();
                forChildren(nodes_, n, [&](Node& c) { items.push_back(&c); });
                if (n.wrap && axis == 0)
                    wrapLines(items, inner, n.gap);
                else
                    distribute(items, axis, inner, n.gap, n.isScroll());
            } else if (n.wrap && axis == 1 && lineOf[k] != noNode) {
                const auto& lines = lineSizes[lineOf[k]];
                forChildren(nodes_, n, [&](Node& c) { c.size[1] = crossSize(c, 1, lines[c.line]); });
            } else {
                forChildren(nodes_, n, [&](Node& c) { c.size[axis] = crossSize(c, axis, inner); });
            }
        }
    };
    arrange(0, size_.w);

    // Sweep 3: fit heights, bottom-up (text at its final width).
    for (std::size_t k = nodes_.size(); k-- > 0;) {
        Node& n = nodes_[k];
        const float px = n.effFont;
        const float innerW = std::max(0.f, n.size[0] - padSum(n, 0));
        switch (n.kind) {
            case Kind::Text:
                n.fit[1] = (n.singleLine || n.text.empty() ? text.lineHeight(px, n.effWeight)
                                                           : text.wrappedHeight(n.text, px, n.effWeight, innerW)) +
                           padSum(n, 1);
                break;
            case Kind::Button:
                n.fit[1] = text.lineHeight(px, n.effWeight) + padSum(n, 1);
                break;
            case Kind::Checkbox:
                n.fit[1] = std::max(16.f, text.lineHeight(px, n.effWeight)) + padSum(n, 1);
                break;
            case Kind::Icon:
            case Kind::Image:
            case Kind::Avatar:
            case Kind::Spinner:
            case Kind::Toggle:
                n.fit[1] = leafFit(n, 1, images_);
                break;
            default: {
                if (n.wrap && n.mainAxis() == 0) {
                    float sum = 0;
                    std::vector<float> lines;
                    forChildren(nodes_, n, [&](const Node& c) {
                        if (lines.size() <= c.line) lines.resize(c.line + 1, 0);
                        lines[c.line] = std::max(lines[c.line], contribution(c, 1));
                    });
                    for (float h : lines) sum += h;
                    n.fit[1] =
                        sum + n.gap * static_cast<float>(std::max<std::size_t>(1, lines.size()) - 1) + padSum(n, 1);
                    lineOf[k] = static_cast<std::uint32_t>(lineSizes.size());
                    lineSizes.push_back(std::move(lines));
                    break;
                }
                n.fit[1] = containerFit(nodes_, n, 1);
            }
        }
        n.floorHeight = heightFloor(nodes_, n);
    }

    arrange(1, size_.h);

    // Scroll content extents and single-line elision.
    for (std::size_t k = 0; k < nodes_.size(); ++k) {
        Node& n = nodes_[k];
        if (n.isScroll()) {
            const int main = n.mainAxis();
            float sum = 0, widest = 0;
            int count = 0;
            forChildren(nodes_, n, [&](const Node& c) {
                sum += c.size[main];
                widest = std::max(widest, c.size[1 - main]);
                ++count;
            });
            n.content[main] = sum + n.gap * static_cast<float>(std::max(0, count - 1)) + padSum(n, main);
            n.content[1 - main] = widest + padSum(n, 1 - main);
        }
        if ((n.kind == Kind::Text || n.kind == Kind::Button) && !n.text.empty()) {
            const float innerW = std::max(0.f, n.size[0] - padSum(n, 0));
            const bool oneLine = n.singleLine || n.kind == Kind::Button;
            if (oneLine && text.naturalWidth(n.text, n.effFont, n.effWeight) > innerW + 0.01f)
                n.visibleText = keep(text.elide(n.text, n.effFont, n.effWeight, innerW));
            else
                n.visibleText = n.text;
        }
    }
    place(lineSizes, lineOf);
}

// Sweep 5: positions, top-down; scroll offsets are clamped to the content here.
void Scene::place(const std::vector<std::vector<float>>& lineSizes, const std::vector<std::uint32_t>& lineOf) {
    nodes_[0].pos[0] = nodes_[0].pos[1] = 0;
    for (std::size_t k = 0; k < nodes_.size(); ++k) {
        Node& n = nodes_[k];
        if (n.first == noNode) continue;
        float offset[2] = {0, 0};
        if (n.isScroll()) {
            ElementState& st = states_[n.id];
            if (st.easeStart >= 0) {  // ease-out cubic over 120 ms
                const double k = std::clamp((time_ - st.easeStart) / 0.12, 0.0, 1.0);
                const float eased = 1.f - static_cast<float>(std::pow(1.0 - k, 3));
                st.scroll[st.easeAxis] = st.easeFrom + (st.easeTo - st.easeFrom) * eased;
                if (k >= 1)
                    st.easeStart = -1;
                else
                    markAnimate();
            }
            for (int a = 0; a < 2; ++a) {
                st.scroll[a] = std::clamp(st.scroll[a], 0.f, std::max(0.f, n.content[a] - n.size[a]));
                offset[a] = st.scroll[a];
            }
        }
        const int main = n.mainAxis();
        const float inner[2] = {std::max(0.f, n.size[0] - padSum(n, 0)), std::max(0.f, n.size[1] - padSum(n, 1))};
        const float origin[2] = {n.pos[0] + padStart(n, 0) - offset[0], n.pos[1] + padStart(n, 1) - offset[1]};
        if (main < 0) {  // box: children stacked, each aligned on its own
            forChildren(nodes_, n, [&](Node& c) {
                for (int a = 0; a < 2; ++a) c.pos[a] = origin[a] + (n.center[a] ? (inner[a] - c.size[a]) / 2 : 0);
            });
            continue;
        }
        const int cross = 1 - main;
        if (n.wrap && main == 0 && lineOf[k] != noNode) {
            const auto& lines = lineSizes[lineOf[k]];
            float lineTop = origin[1], cursor = origin[0];
            std::uint32_t current = 0;
            forChildren(nodes_, n, [&](Node& c) {
                while (current < c.line) {
                    lineTop += lines[current] + n.gap;
                    cursor = origin[0];
                    ++current;
                }
                c.pos[0] = cursor;
                c.pos[1] = lineTop + (n.center[1] ? (lines[c.line] - c.size[1]) / 2 : 0);
                cursor += c.size[0] + n.gap;
            });
            continue;
        }
        float used = 0;
        int count = 0;
        forChildren(nodes_, n, [&](const Node& c) {
            used += c.size[main];
            ++count;
        });
        used += n.gap * static_cast<float>(std::max(0, count - 1));
        float cursor = origin[main];
        if (n.center[main] && inner[main] > used) cursor += (inner[main] - used) / 2;
        forChildren(nodes_, n, [&](Node& c) {
            c.pos[main] = cursor;
            cursor += c.size[main] + n.gap;
            c.pos[cross] = origin[cross] + (n.center[cross] ? (inner[cross] - c.size[cross]) / 2 : 0);
        });
    }
    lastLines_ = lineSizes;
    lastLineOf_ = lineOf;
}

// Brings elements marked with scrollIntoView into view by the smallest scroll of each scroll ancestor
// (4 px margin), in this frame.
void Scene::applyScrollIntoView() {
    bool moved = false;
    for (std::size_t k = 0; k < nodes_.size(); ++k) {
        const Node& n = nodes_[k];
        if (!n.intoView) continue;
        for (std::uint32_t a = n.parent; a != noNode; a = nodes_[a].parent) {
            const Node& s = nodes_[a];
            if (!s.isScroll()) continue;
            const int axis = s.mainAxis();
            ElementState& st = states_[s.id];
            constexpr float margin = 4;
            const float start = n.pos[axis] - s.pos[axis], end = start + n.size[axis];
            float delta = 0;
            if (start - margin < 0)
                delta = start - margin;
            else if (end + margin > s.size[axis])
                delta = std::min(start - margin, end + margin - s.size[axis]);
            const float next = std::clamp(st.scroll[axis] + delta, 0.f, std::max(0.f, s.content[axis] - s.size[axis]));
            if (next != st.scroll[axis]) {
                st.scroll[axis] = next;
                moved = true;
            }
        }
    }
    if (moved) place(lastLines_, lastLineOf_);
}

}  // namespace kit
