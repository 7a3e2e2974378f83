// What the update service adds to the program's start: registration, which reads its state file and
// looks for the installation beside the program (no network, no dialog).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "update/service.h"

namespace {

// Setup and cleanup stay outside the timed loop, so the state file is written once and every
// registration starts from the same folder.
void BM_UpdateServiceRegister(benchmark::State& state) {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string; afterwards
    // it holds the created folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessradrop-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("temporary folder");
        return;
    }
    const std::filesystem::path dir = pattern;
    // The stream is a temporary, flushed and closed at the end of this statement, before the first
    // registration can read the file.
    std::ofstream(dir / "update.json") << R"({"automaticChecks": true, "automaticDownloads": false, "lastCheck": 1766000000,
                                             "availableVersion": "", "skippedVersion": ""})";
    for (auto _ : state) {
        // The result dies at the end of each pass, so its destruction is timed too. `post` drops
        // the callbacks it is given and `show` does nothing.
        auto service = update::Service::Register({.appName = "TessraDrop",
                                                  .version = "0.1.0",
                                                  .feedURL = "https://download.tessra.example/tessra-drop-updates/update-linux-amd64.json",
                                                  .publicKey = "7NLf6UKNEcMSp9SFy+FUlhpV4ebvUT4VuCP0B1eHym8=",
                                                  .stateFile = dir / "update.json",
                                                  .post = [](std::function<void()>) {},
                                                  .show = [](update::Dialog) {}});
        // Leaves by break, not return, so that the folder is still removed below.
        if (!service) {
            state.SkipWithError(service.error().text().c_str());
            break;
        }
        benchmark::DoNotOptimize(service);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_UpdateServiceRegister)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
