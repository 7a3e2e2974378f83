#include "axure/value.h"

#include <algorithm>

namespace axure {
namespace detail {

const Node nothingNode{Kind::Nothing, 0, {}};

void* Arena::allocate(std::size_t bytes, std::size_t align) {
    auto padFor = [align](const std::byte* p) { return (align - reinterpret_cast<std::uintptr_t>(p) % align) % align; };
    std::size_t pad = padFor(next_);
    if (bytes + pad <= left_) {
        void* p = next_ + pad;
        next_ += pad + bytes;
        left_ -= pad + bytes;
        return p;
    }
    // A large allocation gets a block of its own and leaves the current block in use.
    if (bytes > blockSize_ / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes + align));
        std::byte* block = blocks_.back().get();
        return block + padFor(block);
    }
    // Blocks grow up to 1 MiB, so a small tree stays small and a large one wastes little.
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(blockSize_));
    next_ = blocks_.back().get();
    left_ = blockSize_;
    blockSize_ = std::min<std::size_t>(blockSize_ * 2, 1 << 20);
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
    auto it = std::lower_bound(begin, end, key, [](const detail::Member& m, std::string_view k) { return m.key < k; });
    if (it == end || it->key != key) return std::nullopt;
    return Value(arena_, it->value);
}

std::vector<std::string_view> Value::keys() const {
    std::vector<std::string_view> out;
    if (!isObject()) return out;
    out.reserve(node_->size);
    for (std::size_t i = 0; i < node_->size; ++i) out.push_back(node_->members[i].key);
    return out;
}

}  // namespace axure
