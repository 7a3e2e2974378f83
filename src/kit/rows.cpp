// Long lists that build only the rows in or near their view (El::rows). A row list is a vertical scroll
// area whose children are the rows built in this frame with a spacer box in each run of rows left out,
// as high as those rows: the content, the scroll range and the scroll bar are those of the whole list,
// while building, layout and painting cost what the rows in view cost.
#include <algorithm>
#include <cassert>

#include "kit/key_hash.h"
#include "kit/scene.h"

namespace kit {

namespace {
// Rows are built this far beyond each edge of the view, in view heights, so that a wheel notch or a
// few keyboard steps find them built.
constexpr float overscan = 0.5f;
constexpr float revealMargin = 4;  // as scrollIntoView
}  // namespace

std::size_t Scene::beginRows(std::uint32_t node, std::size_t count, const RowsOptions& o) {
    Node& n = nodes_[node];
    assert(n.kind == Kind::VScroll && "rows() fills a vertical scroll area");
    n.rowList = true;
    n.rowCount = count;
    if (count == 0) return noRow;

    RowMemory& m = rowMemory_[n.id];
    m.heights.resize(count, -1);
    m.estimate = std::max(1.f, o.estimate);
    const Node* before = committed(n.id);
    const float view = before ? before->size[1] : size_.h;  // the first frame: as if the window's height

    float total = n.pad[0] + n.pad[2];
    for (std::size_t i = 0; i < count; ++i) total += rowHeight(m, i);
    total += n.gap * static_cast<float>(count - 1);
    const float room = std::max(0.f, total - view);

    ElementState& st = states_[n.id];
    if (o.reveal < count) {
        float top = n.pad[0];
        for (std::size_t i = 0; i < o.reveal; ++i) top += rowHeight(m, i) + n.gap;
        const float start = top - st.scroll[1], end = start + rowHeight(m, o.reveal);
        float delta = 0;
        if (start - revealMargin < 0)
            delta = start - revealMargin;
        else if (end + revealMargin > view)
            delta = std::min(start - revealMargin, end + revealMargin - view);
        if (delta != 0) {
            st.scroll[1] = std::clamp(st.scroll[1] + delta, 0.f, room);
            st.easeStart = -1;
        }
    }
    // The view now and where a wheel notch being eased in is going.
    float from = std::clamp(st.scroll[1], 0.f, room), to = from;
    if (st.easeStart >= 0 && st.easeAxis == 1) {
        from = std::min(from, std::clamp(st.easeTo, 0.f, room));
        to = std::max(to, std::clamp(st.easeTo, 0.f, room));
    }
    const float lo = from - overscan * view, hi = to + view + overscan * view;
    const float viewTop = std::clamp(st.scroll[1], 0.f, room);

    RowList& list = rowLists_.emplace_back();
    list.node = node;
    list.count = count;
    std::size_t first = count, last = 0;
    list.firstInView = count;
    float y = n.pad[0];
    for (std::size_t i = 0; i < count && y < hi; ++i) {
        const float bottom = y + rowHeight(m, i);
        if (bottom > lo) first = std::min(first, i), last = i;
        if (bottom > viewTop && list.firstInView == count) list.firstInView = i;
        y = bottom + n.gap;
    }
    if (first == count) first = last = count - 1;
    for (std::size_t i = first; i <= last; ++i) list.built.push_back(i);
    for (const std::size_t extra : {m.focusRow, o.reveal})
        if (extra < count && (extra < first || extra > last)) list.built.push_back(extra);
    std::ranges::sort(list.built);
    list.built.erase(std::ranges::unique(list.built).begin(), list.built.end());
    for (const std::size_t i : list.built) list.assumed.push_back(rowHeight(m, i));

    openRows_.push_back(rowLists_.size() - 1);
    rowSpacer(0, list.built.front());
    list.first.push_back(static_cast<std::uint32_t>(nodes_.size()));
    setKey(keyHash(static_cast<std::uint64_t>(list.built.front())));
    return list.built.front();
}

std::size_t Scene::nextRow() {
    RowList& list = rowLists_[openRows_.back()];
    assert(nodes_[list.node].last == list.first.back() && "a row adds exactly one element");
    nextKey_.reset();
    list.end.push_back(static_cast<std::uint32_t>(nodes_.size()));
    const std::size_t done = list.built[list.at++];
    if (list.at == list.built.size()) {
        rowSpacer(done + 1, list.count);
        openRows_.pop_back();
        return noRow;
    }
    const std::size_t next = list.built[list.at];
    rowSpacer(done + 1, next);
    list.first.push_back(static_cast<std::uint32_t>(nodes_.size()));
    setKey(keyHash(static_cast<std::uint64_t>(next)));
    return next;
}

// A box as high as rows [from, to) with the gaps between them (the list's gap separates it from its
// neighbours).
void Scene::rowSpacer(std::size_t from, std::size_t to) {
    if (from >= to) return;
    RowList& list = rowLists_[openRows_.back()];
    const RowMemory& m = rowMemory_[nodes_[list.node].id];
    float h = nodes_[list.node].gap * static_cast<float>(to - from - 1);
    for (std::size_t i = from; i < to; ++i) h += rowHeight(m, i);
    const std::uint32_t spacer = add(Kind::Box);
    nodes_[spacer].sizing[1] = Sizing::Fixed;
    nodes_[spacer].fixed[1] = h;
    list.spacers.push_back(spacer);
}

void Scene::settleRows() {
    bool moved = false;
    const auto focusAt = focus_ ? index_.find(focus_) : index_.end();
    for (const RowList& list : rowLists_) {
        const Node& n = nodes_[list.node];
        RowMemory& m = rowMemory_[n.id];
        if (m.width != n.size[0]) {  // heights measured at another width say nothing now
            std::ranges::fill(m.heights, -1.f);
            m.width = n.size[0];
        }
        m.focusRow = noRow;
        float shift = 0;  // how much the rows above the view grew beyond what was assumed
        for (std::size_t k = 0; k < list.built.size(); ++k) {
            const float measured = nodes_[list.first[k]].size[1];
            if (list.built[k] < list.firstInView) shift += measured - list.assumed[k];
            m.heights[list.built[k]] = measured;
            if (focusAt != index_.end() && focusAt->second >= list.first[k] && focusAt->second < list.end[k])
                m.focusRow = list.built[k];
        }
        if (shift != 0) {
            ElementState& st = states_[n.id];
            st.scroll[1] += shift;
            st.easeFrom += shift;
            st.easeTo += shift;
            moved = true;
        }
    }
    if (moved) place(lastLines_, lastLineOf_);
    // Rows assumed taller than they are may leave part of the view to a spacer: the next frame builds
    // the rows there from what was measured now.
    for (const RowList& list : rowLists_) {
        const Node& n = nodes_[list.node];
        for (const std::uint32_t s : list.spacers)
            if (nodes_[s].pos[1] < n.pos[1] + n.size[1] && nodes_[s].pos[1] + nodes_[s].size[1] > n.pos[1])
                followUp_ = true;
    }
}

}  // namespace kit
