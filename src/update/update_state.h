// The update service's own state file, "update.json" beside the program's state file: the two
// switches and what the last check found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace update {

struct ServiceState {
    bool automaticChecks = true;      // "automaticChecks"
    bool automaticDownloads = false;  // "automaticDownloads"
    std::int64_t lastCheck = 0;       // "lastCheck": seconds since 1970 of the last completed check
    std::string availableVersion;     // "availableVersion": the newer version the last check found
    std::string skippedVersion;       // "skippedVersion": a version the user chose to skip

    bool operator==(const ServiceState&) const = default;
};

// The state in `file`; the defaults when it is missing, unreadable or not the service's JSON (values of
// the wrong type keep their defaults).
ServiceState readState(const std::filesystem::path& file);

// Writes `state` to `file` atomically, creating its folder.
base::Result<void> writeState(const std::filesystem::path& file, const ServiceState& state);

}  // namespace update
