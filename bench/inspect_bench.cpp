// Inspecting a large prototype and fetching many small files over loopback from the preview simulator.
// "connections" is how many TCP connections the simulator accepted per run: fetches reuse one.
#include <benchmark/benchmark.h>

#include "axure/preview.h"
#include "preview_sim.h"

namespace {

// Measures the collector against a simulator in the same process: one benchmark inspects a whole
// generated prototype, the other fetches one small file again and again. Server and collector
// outlive the timed loop, so starting them is not measured and connections can carry over between
// passes. A failed request or a wrong page count ends the run with an error.
axure::Collector collector() { return axure::Collector{base::http::Client(std::chrono::seconds(30)), {}}; }

void BM_Inspect2000Pages(benchmark::State& state) {
    auto server = previewsim::Server::start(previewsim::synthetic({.pages = 2000, .folders = 20, .fileName = "Large.rp"}));
    if (!server) {
        state.SkipWithError(server.error().text().c_str());
        return;
    }
    const axure::Collector c = collector();
    base::Context ctx;
    for (auto _ : state) {
        auto preview = c.Inspect(ctx, (*server)->root() + "start.html");
        // The count is read only when Inspect succeeded; the message below then tells a wrong
        // count from a failed call.
        if (!preview || preview->Pages.size() != 2000) {
            state.SkipWithError(preview ? "wrong page count" : preview.error().text().c_str());
            return;
        }
    }
}
BENCHMARK(BM_Inspect2000Pages)->Unit(benchmark::kMillisecond);

void BM_2000SequentialFetches(benchmark::State& state) {
    auto server = previewsim::Server::start({{"files/home/data.js", std::string(300, 'x')}});
    if (!server) {
        state.SkipWithError(server.error().text().c_str());
        return;
    }
    const axure::Collector c = collector();
    base::Context ctx;
    const std::string address = (*server)->root() + "files/home/data.js";
    // The simulator's count is cumulative, so the loop's share is the difference from this value.
    std::size_t before = (*server)->connections();
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i) {
            if (auto got = c.fetchRedirect(ctx, address, 1 << 20, 0); !got) {
                state.SkipWithError(got.error().text().c_str());
                return;
            }
        }
    }
    state.counters["fetches_per_s"] = benchmark::Counter(2000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Averaged over the passes, so one connection kept through four passes shows as 0.25, while a
    // new one for each fetch would show as 2,000.
    state.counters["connections"] =
        static_cast<double>((*server)->connections() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_2000SequentialFetches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
