// Finding the previews that run now: one thread per candidate root inspects it, names it and reports
// it twice (document read, name settled); the results are gathered under one lock and sorted by root.
#include "axure/discovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/tcp.h"
#include "base/url.h"

namespace axure {
namespace {

// What the probes share: the found previews and the lock that guards them.
struct findings {
    std::mutex mu;
    std::vector<Preview> previews;
};

// Whether something accepts connections at the root's host and port. Most of the usual ports are
// closed: there a refused connection settles the candidate without the HTTP client, whose library is
// then not opened by the scan that starts with the window.
bool listening(const base::Context& ctx, const std::string& root, std::chrono::milliseconds timeout) {
    auto url = base::parseUrl(root);
    if (!url) return true;  // the inspection reports it
    const std::string port = url->port().empty() ? "80" : url->port();  // candidate roots are http
    return base::TcpConnection::dial(ctx, url->hostname(), port, timeout).has_value();
}

void probe(const Collector& collector, const base::Context& ctx, const std::string& address,
           const discoveryProgress& progress, const discoveryDeadlines& deadlines, findings& found) {
    if (!listening(ctx, address, deadlines.inspect)) return;
    auto inspected = collector.inspectDocument(base::Context::withTimeout(ctx, deadlines.inspect), address);
    if (!inspected) return;
    if (progress) progress(*inspected, false);

    Preview preview;
    if (auto named = collector.resolveName(base::Context::withTimeout(ctx, deadlines.name), *inspected)) {
        preview = std::move(*named);
    } else {
        // resolveName fails only when its context ends: either the caller gave up (checked below) or
        // the naming deadline ran out, which leaves the document's own name, if any.
        preview = std::move(*inspected);
        preview.NameWarning = nameTimeoutWarning;
    }
    if (ctx.done()) return;
    if (progress) progress(preview, true);

    std::lock_guard lock(found.mu);
    found.previews.push_back(std::move(preview));
}

}  // namespace

std::vector<std::string> discoveryAddresses(const std::vector<std::string>& addresses) {
    std::vector<std::string> roots;
    std::unordered_set<std::string> seen;
    auto add = [&](std::string_view address) {
        auto root = LocalRoot(address);
        if (root && seen.insert(*root).second) roots.push_back(std::move(*root));
    };
    for (const std::string& address : addresses) add(address);
    for (int port = firstPreviewPort; port <= lastPreviewPort; ++port) add(fmt::format("http://127.0.0.1:{}/", port));
    return roots;
}

std::vector<Preview> discover(const Collector& collector, const base::Context& ctx,
                              const std::vector<std::string>& addresses, const discoveryProgress& progress,
                              const discoveryDeadlines& deadlines) {
    std::vector<std::string> candidates = discoveryAddresses(addresses);
    findings found;
    {
        std::vector<std::jthread> probes;
        probes.reserve(candidates.size());
        for (const std::string& address : candidates) {
            try {
                probes.emplace_back([&, &address = address] { probe(collector, ctx, address, progress, deadlines, found); });
            } catch (const std::system_error&) {
                // No thread to be had: probe this candidate here instead.
                probe(collector, ctx, address, progress, deadlines, found);
            }
        }
        // Leaving the block joins every probe.
    }
    std::sort(found.previews.begin(), found.previews.end(),
              [](const Preview& a, const Preview& b) { return a.Root < b.Root; });
    return std::move(found.previews);
}

std::vector<Preview> Collector::DiscoverProgress(const base::Context& ctx, const std::vector<std::string>& addresses,
                                                 const discoveryProgress& progress) const {
    return discover(*this, ctx, addresses, progress, probeDeadlines);
}

}  // namespace axure
