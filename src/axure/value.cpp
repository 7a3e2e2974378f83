#include "axure/value.h"

#include <algorithm>

namespace axure {
namespace detail {

const Node nothingNode{Kind::Nothing, 0, {}};

void* Arena::allocateSlow(std::size_t bytes, std::size_t align) {
    // A large allocation gets a block of its own and leaves the current block in use.
    if (bytes > 4 * 1024) {
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes + align));
        held_ += bytes + align;
        std::byte* block = blocks_.back().get();
        return block + (align - reinterpret_cast<std::uintptr_t>(block) % align) % align;
    }
    // Each new block is a quarter of what the arena holds so far (16 KiB to 1 MiB), so at most about a
    // fifth of the arena is ever unused, for small trees and large ones alike.
    std::size_t size = std::clamp<std::size_t>(held_ / 4, 16 * 1024, 1024 * 1024);
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    held_ += size;
    next_ = blocks_.back().get();
    left_ = size;
    return allocate(bytes, align);
}

}  // namespace detail

Value Value::operator[](std::size_t index) const {
    if (!isList() || index >= node_->size) return Value();
    return Value(arena_, node_->elements[index]);
}

std::optional<Value> Value::find(std::string_view key) const {
    if (!isObject()) return std::nullopt;
    const detail::Member* begin = node_->members;
    const detail::Member* end = begin + node_->size;
    auto it = std::lower_bound(begin, end, key, [](const detail::Member& m, std::string_view k) { return m.key->asText() < k; });
    if (it == end || it->key->asText() != key) return std::nullopt;
    return Value(arena_, it->value);
}

std::vector<std::string_view> Value::keys() const {
    std::vector<std::string_view> out;
    if (!isObject()) return out;
    out.reserve(node_->size);
    for (std::size_t i = 0; i < node_->size; ++i) out.push_back(node_->members[i].key->asText());
    return out;
}

}  // namespace axure
