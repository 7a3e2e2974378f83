// Internals of preview discovery: the candidate list and the probe deadlines.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "axure/preview.h"
#include "base/context.h"

namespace axure {

// The time each probe gives its two stages. Each stage's deadline starts when the stage starts and
// also ends with the caller's context.
struct discoveryDeadlines {
    std::chrono::milliseconds inspect;  // reading the document (inspectDocument)
    std::chrono::milliseconds name;     // settling the name (resolveName)
};

// The deadlines DiscoverProgress uses.
inline constexpr discoveryDeadlines probeDeadlines{std::chrono::seconds(3), std::chrono::seconds(10)};

// The warning of a preview whose name could not be settled in time.
inline constexpr const char* nameTimeoutWarning = "文档名检测超时，请稍后重新检测或手动填写名称";

// First and last of the local ports where Axure's preview server listens.
inline constexpr int firstPreviewPort = 32767;
inline constexpr int lastPreviewPort = 32786;

// The roots to probe: `addresses` normalised with LocalRoot (refused ones dropped), then the preview
// ports on 127.0.0.1 in ascending order; every root once, at its first place.
std::vector<std::string> discoveryAddresses(const std::vector<std::string>& addresses);

// DiscoverProgress with the given deadlines (tests shorten them).
std::vector<Preview> discover(const Collector& collector, const base::Context& ctx,
                              const std::vector<std::string>& addresses, const discoveryProgress& progress,
                              const discoveryDeadlines& deadlines);

}  // namespace axure
