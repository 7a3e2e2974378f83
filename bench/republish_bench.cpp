// Publishing the same prototype twice, as a designer does while iterating: the second publish meets the
// objects that the first stored. Per shape, one run inspects and uploads the preview to a fresh
// devservice, optionally changes one page, and does it again; it prints for each publish the bytes of
// PUT bodies the storage received, the whole time, and the time past collection (from packing to the
// end: packing, checksums, tickets, PUTs and saving), and the second against the first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "axure/preview.h"
#include "bench_service.h"
#include "preview_sim.h"
#include "prototypes.h"
#include "tessra/upload.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One publish: its times and what the storage received.
struct publishRun {
    double seconds = 0;
    double pastCollectionSeconds = 0;
    double receivedMB = 0;
};

base::Result<publishRun> publishOnce(const benchsupport::service& target, const std::string& root) {
    tessra::Client client = target.client();
    axure::Collector collector{base::http::Client(60s), {}};
    base::Context ctx;
    const auto receivedBefore = target.s.storageBodyBytes();
    const auto start = Clock::now();
    TRY_ASSIGN(const axure::Preview preview, collector.Inspect(ctx, root));
    tessra::UploadInput in;
    in.ProjectID = benchsupport::project;
    in.Name = "原型";
    in.Preview = preview;
    Clock::time_point packing{};
    auto progress = [&](const tessra::Progress& p) {
        if (p.Stage == "packing" && packing == Clock::time_point{}) packing = Clock::now();
    };
    TRY(client.Upload(ctx, collector, progress, in));
    const auto end = Clock::now();
    return publishRun{std::chrono::duration<double>(end - start).count(), std::chrono::duration<double>(end - packing).count(),
                      static_cast<double>(target.s.storageBodyBytes() - receivedBefore) / 1e6};
}

// Adds a line to the first page, so that its archive differs and every other file stays as it was.
void changeOnePage(previewsim::Server& sim, const previewsim::Files& files) {
    std::string page = files.at("page_1.html");
    page.insert(page.rfind("</body>"), "<p>changed</p>");
    sim.setFile("page_1.html", std::move(page));
}

void republish(benchmark::State& state, previewsim::Files (*shape)(), bool changePage) {
    const previewsim::Files files = shape();
    auto sim = previewsim::Server::start(files);
    if (!sim) return state.SkipWithError(sim.error().text().c_str());
    const std::string root = (*sim)->root();
    publishRun first, second;
    for (auto _ : state) {
        benchsupport::service target;
        if (!target.start()) return state.SkipWithError("devservice did not start");
        ::setenv("CURL_CA_BUNDLE", target.s.caFile().c_str(), 1);
        auto one = publishOnce(target, root);
        if (!one) return state.SkipWithError(one.error().text().c_str());
        if (changePage) changeOnePage(**sim, files);
        auto two = publishOnce(target, root);
        if (!two) return state.SkipWithError(two.error().text().c_str());
        first = *one;
        second = *two;
        state.SetIterationTime(second.seconds);
    }
    state.counters["first_s"] = first.seconds;
    state.counters["second_s"] = second.seconds;
    state.counters["first_past_collection_s"] = first.pastCollectionSeconds;
    state.counters["second_past_collection_s"] = second.pastCollectionSeconds;
    state.counters["past_collection_x"] = second.pastCollectionSeconds / first.pastCollectionSeconds;
    state.counters["first_sent_MB"] = first.receivedMB;
    state.counters["second_sent_MB"] = second.receivedMB;
    state.counters["sent_percent"] = 100 * second.receivedMB / first.receivedMB;
}

previewsim::Files images300x1MB() { return benchsupport::imagePrototype(30, 10, 1 << 20); }

BENCHMARK_CAPTURE(republish, 300_images_of_1MB_unchanged, images300x1MB, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(republish, 5000_files_one_page_changed, benchsupport::fiveThousandFiles, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
