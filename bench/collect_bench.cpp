// Collecting a prototype of 5,000 files and about 100 MB over loopback from the preview simulator, and,
// for comparison, `wget -r -p -np` on the same server. wget follows only HTML links, so start.html
// links every page here, which lets it reach the pages and their images. "connections" counts the TCP
// connections the simulator accepted over all runs; "extra_peak_MB" is how far the peak resident memory
// rose above what the process held before collecting (the simulator's own copy of the files included
// in the baseline).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <sys/wait.h>
#include <filesystem>

#include "axure/preview.h"
#include "preview_sim.h"
#include "prototypes.h"
#include "resident_memory.h"

namespace {

using benchsupport::fiveThousandFiles;

void BM_Collect5000Files(benchmark::State& state) {
    auto server = previewsim::Server::start(fiveThousandFiles());
    if (!server) {
        state.SkipWithError(server.error().text().c_str());
        return;
    }
    const axure::Collector collector{base::http::Client(std::chrono::seconds(30)), {}};
    base::Context ctx;
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    const double baseline = benchsupport::residentMB();
    for (auto _ : state) {
        auto got = collector.Collect(ctx, nullptr, axure::Preview{(*server)->root(), "", {}, "", ""});
        if (!got) {
            state.SkipWithError(got.error().text().c_str());
            return;
        }
        files = got->files.size();
        bytes = got->bytes;
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["MB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    state.counters["connections"] = static_cast<double>((*server)->connections());
    state.counters["extra_peak_MB"] = benchsupport::peakResidentMB() - baseline;
}
BENCHMARK(BM_Collect5000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WgetSameServer(benchmark::State& state) {
    auto server = previewsim::Server::start(fiveThousandFiles());
    if (!server) {
        state.SkipWithError(server.error().text().c_str());
        return;
    }
    auto dir = std::filesystem::temp_directory_path() / ("collect-bench-wget-" + std::to_string(::getpid()));
    std::string command = "wget -q -r -p -np -P '" + dir.string() + "' '" + (*server)->root() + "start.html'";
    std::size_t fetched = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::size_t before = (*server)->requests();
        // wget exits with 8 when some link answered 404; what it fetched still counts.
        if (int status = std::system(command.c_str()); status != 0 && WEXITSTATUS(status) != 8) {
            state.SkipWithError("wget failed");
            break;
        }
        fetched = (*server)->requests() - before;
    }
    std::filesystem::remove_all(dir);
    state.counters["files"] = static_cast<double>(fetched);
    state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(fetched) * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WgetSameServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
