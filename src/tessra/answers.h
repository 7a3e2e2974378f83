// The answers of the service calls an upload makes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessra {

// "/user/project-access": {"access": [{"role": integer}, ...]}
struct ProjectAccess {
    std::vector<std::optional<int>> access{};  // the "role" of each entry
};

// "/project/check-project-size": {"teamSizeMax": number, "teamSizeUse": number}, in bytes
struct ProjectSize {
    std::optional<double> teamSizeMax{};
    std::optional<double> teamSizeUse{};
};

// "/anynode/use-default-node": {"id": string}
struct NodeID {
    std::string id{};
};

// "/anynode/set": {"updateIds": [string], "createIds": [string]}
struct SaveAnswer {
    std::vector<std::string> updateIds{};
    std::vector<std::string> createIds{};
};

}  // namespace tessra
