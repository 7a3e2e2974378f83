// One entry of a team, project or folder list, and one page of a list answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessra {

struct Item {
    std::string Icon{};              // "icon": icon reference, empty when none
    std::string ID{};                // "id"
    std::string Name{};              // "name"
    std::optional<int> Role{};       // "role": the user's role on the entry; absent or null: none given
    bool IsDir = false;              // "isDir"
    std::string ProjectID{};         // "projectId"

    // Whether the user may add content: no role given, or a role above 32.
    bool Writable() const { return !Role || *Role > 32; }

    bool operator==(const Item&) const = default;
};

// The body of a list endpoint: {"list": [...], "hasMore": bool, "total": integer}, keys optional.
struct ListPage {
    std::optional<std::vector<Item>> list{};  // absent or null: no list
    std::optional<bool> hasMore{};
    std::optional<std::int64_t> total{};
};

}  // namespace tessra
