// The dictionary of the compressed data form: identifier → value. Looking up short identifiers is the
// reader's most frequent step, so this is an open-addressing table with a cheap hash that keeps names
// of up to 8 bytes inside the slot: a lookup then touches neither a node chain nor the input text,
// where the definitions lie scattered between long strings.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "axure/value.h"

namespace axure::detail {

class identifierTable {
public:
    // Adds `name`, or replaces its value. `name` must outlive the table.
    void set(std::string_view name, const Node* value) {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();  // at most three quarters full
        Slot& slot = probe(name);
        if (slot.value == nullptr) ++count_;
        slot = Slot{pack(name), name, value};
    }

    // The value of `name`, or nullptr.
    const Node* find(std::string_view name) const { return slots_.empty() ? nullptr : probe(name).value; }

private:
    struct Slot {
        std::uint64_t packed = 0;  // the first 8 bytes of the name, zero-padded
        std::string_view name;
        const Node* value = nullptr;
    };

    static std::uint64_t pack(std::string_view name) {
        std::uint64_t packed = 0;
        for (std::size_t i = 0; i < name.size() && i < 8; ++i) packed |= std::uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
        return packed;
    }

    static std::size_t hash(std::uint64_t packed, std::string_view name) {
        std::uint64_t h = packed ^ name.size();
        for (std::size_t i = 8; i < name.size(); ++i) h = (h ^ static_cast<unsigned char>(name[i])) * 0x100000001B3ull;
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }

    // The slot that holds `name`, or the empty slot where it belongs. Identifiers contain no NUL, so
    // equal packed forms and sizes mean equal names up to 8 bytes.
    Slot& probe(std::string_view name) const {
        std::uint64_t packed = pack(name);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(packed, name) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.value == nullptr) return slot;
            if (slot.packed == packed && slot.name.size() == name.size() && (name.size() <= 8 || slot.name == name)) return slot;
        }
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        for (const Slot& slot : old) {
            if (slot.value != nullptr) probe(slot.name) = slot;
        }
    }

    mutable std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace axure::detail
