// The dictionary of the compressed data form: identifier → value. Looking up short identifiers is the
// reader's most frequent step, so names of up to 8 bytes (all that Axure writes) are packed into one
// integer and kept in a flat open-addressing table: a lookup touches neither a node chain nor the
// input text, where the definitions lie scattered between long strings. Longer names go to a map.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "axure/value.h"

namespace axure::detail {

class identifierTable {
public:
    // Adds `name`, or replaces its value. `name` must outlive the table.
    void set(std::string_view name, const Node* value) {
        if (name.size() > 8) {
            long_.insert_or_assign(name, value);
            return;
        }
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();  // at most three quarters full
        Slot& slot = probe(pack(name));
        if (slot.value == nullptr) ++count_;
        slot = Slot{pack(name), value};
    }

    // The value of `name`, or nullptr.
    const Node* find(std::string_view name) const {
        if (name.size() > 8) {
            auto it = long_.find(name);
            return it == long_.end() ? nullptr : it->second;
        }
        return slots_.empty() ? nullptr : probe(pack(name)).value;
    }

private:
    struct Slot {
        std::uint64_t name = 0;
        const Node* value = nullptr;  // nullptr marks an empty slot
    };

    // Identifiers hold no NUL byte, so the zero-padded bytes tell names of up to 8 bytes apart.
    static std::uint64_t pack(std::string_view name) {
        std::uint64_t packed = 0;
        for (std::size_t i = 0; i < name.size(); ++i) packed |= std::uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
        return packed;
    }

    // The slot that holds `name`, or the empty slot where it belongs.
    Slot& probe(std::uint64_t name) const {
        std::size_t mask = slots_.size() - 1;
        std::uint64_t h = name * 0x9E3779B97F4A7C15ull;
        for (std::size_t i = static_cast<std::size_t>(h ^ (h >> 32)) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.value == nullptr || slot.name == name) return slot;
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
    std::unordered_map<std::string_view, const Node*> long_;
};

}  // namespace axure::detail
