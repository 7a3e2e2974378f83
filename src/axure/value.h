// The values read from Axure's data files: nothing, boolean, number, text, list and object.
//
// A tree of values lives in one arena owned jointly by every `Value` handle into it, so a handle stays
// valid however long it is kept. Values are immutable; a value that the data refers to many times (a
// dictionary entry of the compressed form) is stored once and shared. Because dictionary entries may
// refer to earlier entries, a tree can nest far deeper than the reader's depth limit: code that walks
// a tree recursively must bound its own depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace axure {

enum class Kind : std::uint8_t { Nothing, Boolean, Number, Text, List, Object };

namespace detail {

struct Node;

// Lists hold their elements in order; objects hold their members sorted by key, each key once. A key
// is a text node, often the very node that other members and values share.
struct Member {
    const Node* key;
    const Node* value;
};

struct Node {
    Kind kind;
    std::uint32_t size;  // bytes of a text, elements of a list, members of an object
    union {
        bool boolean;
        double number;
        const char* text;
        const Node* const* elements;
        const Member* members;
    };

    std::string_view asText() const { return {text, size}; }
};

// A bump allocator: values are never freed one by one, only all together.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* allocate(std::size_t bytes, std::size_t align) {
        std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
        if (bytes + pad > left_) return allocateSlow(bytes, align);
        void* p = next_ + pad;
        next_ += pad + bytes;
        left_ -= pad + bytes;
        return p;
    }
    template <class T>
    T* make(std::size_t count = 1) {
        return static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    }

private:
    void* allocateSlow(std::size_t bytes, std::size_t align);

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t held_ = 0;
};

extern const Node nothingNode;

}  // namespace detail

class Value {
public:
    // A value of kind Nothing.
    Value() : node_(&detail::nothingNode) {}
    Value(std::shared_ptr<const detail::Arena> arena, const detail::Node* node)
        : arena_(std::move(arena)), node_(node) {}

    Kind kind() const { return node_->kind; }
    bool isNothing() const { return kind() == Kind::Nothing; }
    bool isBoolean() const { return kind() == Kind::Boolean; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isText() const { return kind() == Kind::Text; }
    bool isList() const { return kind() == Kind::List; }
    bool isObject() const { return kind() == Kind::Object; }

    // The payload of a value of the matching kind; false, 0 and "" for any other kind.
    bool boolean() const { return isBoolean() && node_->boolean; }
    double number() const { return isNumber() ? node_->number : 0; }
    std::string_view text() const { return isText() ? node_->asText() : ""; }

    // Elements of a list or members of an object; 0 for other kinds.
    std::size_t size() const { return isList() || isObject() ? node_->size : 0; }

    // The element at `index` of a list (Nothing when out of range or not a list).
    Value operator[](std::size_t index) const;

    // The member `key` of an object, if present.
    std::optional<Value> find(std::string_view key) const;
    // The member `key` of an object, or Nothing when absent.
    Value get(std::string_view key) const { return find(key).value_or(Value()); }

    // The keys of an object, in byte order.
    std::vector<std::string_view> keys() const;

    // The same for every handle to one stored value: tells a value shared by several places of a tree
    // (a dictionary entry used many times) from equal copies.
    const void* identity() const { return node_; }

private:
    std::shared_ptr<const detail::Arena> arena_;
    const detail::Node* node_;
};

}  // namespace axure
