// Discovery over the real preview ports, and backup matching over many generated backups.
//   BM_DiscoverNothing: no preview runs (goal: returns within 50 ms).
//   BM_DiscoverThreePreviews: previews on 32767 to 32769, no backup roots; "first_report_ms" is when the
//     first report came, "all_final_ms" when the last final one came (goals: 100 ms and 300 ms).
//   BM_MatchBackup: 1,000 backups of 200 entries each in four `Axure-*` folders; one of them holds
//     the three wanted pages, or none does.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "axure/backup.h"
#include "axure/preview.h"
#include "preview_sim.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times two parts of the axure library on known inputs and checks the answer in every pass, so
// that a wrong result ends the run with an error instead of a figure. The discovery benchmarks
// call DiscoverProgress on a collector from here, and the one with previews takes its extra
// figures from the report callback. The matching benchmark writes its own backup tree and searches
// it by page id. Servers and files are made ahead of the timed loops, so their cost stays out of
// the results.
axure::Collector collector() { return axure::Collector{base::http::Client(std::chrono::seconds(30)), {}}; }

// Ticks are in the clock's own period, so they go through Clock::duration first: at one nanosecond
// a tick, 2,500,000 gives 2.5.
double milliseconds(std::int64_t ticks) {
    return std::chrono::duration<double, std::milli>(Clock::duration(ticks)).count();
}

void BM_DiscoverNothing(benchmark::State& state) {
    const axure::Collector c = collector();
    base::Context ctx;
    for (auto _ : state) {
        auto found = c.DiscoverProgress(ctx, {}, {});
        // SkipWithError does not leave the function, hence the return.
        if (!found.empty()) {
            state.SkipWithError("a preview is running on a preview port");
            return;
        }
    }
}
// Waiting on sockets uses little processor time, so wall time is what gets reported.
BENCHMARK(BM_DiscoverNothing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiscoverThreePreviews(benchmark::State& state) {
    // One named by its document, one by its start page, one without a name.
    std::vector<std::unique_ptr<previewsim::Server>> servers;
    previewsim::SyntheticOptions options[] = {{.fileName = "One"}, {.previewInfoFileName = "Two"}, {}};
    for (int i = 0; i < 3; ++i) {
        auto server = previewsim::Server::start(previewsim::synthetic(options[i]), static_cast<std::uint16_t>(32767 + i));
        if (!server) {
            state.SkipWithError(server.error().text().c_str());
            return;
        }
        // The vector keeps each server alive until the benchmark returns.
        servers.push_back(std::move(*server));
    }
    const axure::Collector c = collector();
    base::Context ctx;
    double first = 0, last = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Clock ticks after `start` of the first report and of the last final one.
        std::atomic<std::int64_t> firstAt{0}, lastAt{0};
        // The callback refers to variables of this pass, so it must not run once DiscoverProgress
        // has returned.
        auto found = c.DiscoverProgress(ctx, {}, [&](const axure::Preview&, bool final) {
            std::int64_t now = (Clock::now() - start).count();
            std::int64_t none = 0;
            // Succeeds only while firstAt is still 0: reports at 40 and then 70 leave 40. A failed
            // exchange overwrites `none`, so each call needs its own.
            firstAt.compare_exchange_strong(none, now);
            if (final) {
                std::int64_t seen = lastAt.load();
                // Keeps the largest time: 60 arriving after 90 changes nothing. A failed exchange
                // reloads `seen`, so the loop ends once `now` is stored or a later time is there.
                while (seen < now && !lastAt.compare_exchange_weak(seen, now)) {
                }
            }
        });
        if (found.size() != 3) {
            state.SkipWithError("not three previews found");
            return;
        }
        first += milliseconds(firstAt.load());
        last += milliseconds(lastAt.load());
    }
    // kAvgIterations divides the sum by the passes: 300 ms over 10 passes shows as 30.
    state.counters["first_report_ms"] = benchmark::Counter(first, benchmark::Counter::kAvgIterations);
    state.counters["all_final_ms"] = benchmark::Counter(last, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DiscoverThreePreviews)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stored ZIP archive of empty entries, as small as the format allows.
std::string zipOf(const std::vector<std::string>& entries) {
    std::string local, central;
    // Appends the low `bytes` bytes, lowest first as ZIP wants them: 0x0102 in two bytes becomes
    // 02 01.
    auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    for (const std::string& name : entries) {
        // Taken before the header is appended, because the central directory must point at its
        // start.
        auto offset = static_cast<std::uint32_t>(local.size());
        put(local, 0x04034b50, 4);
        // Version, flags, method, time and date; 0x21 is 1 January 1980, as a zero date would have
        // no valid month or day.
        for (std::uint32_t field : {20u, 0u, 0u, 0u, 0x21u}) put(local, field, 2);
        // CRC-32 and both sizes, all zero for empty data.
        for (int i = 0; i < 3; ++i) put(local, 0, 4);
        put(local, static_cast<std::uint32_t>(name.size()), 2), put(local, 0, 2);
        local += name;
        put(central, 0x02014b50, 4);
        for (std::uint32_t field : {20u, 20u, 0u, 0u, 0u, 0x21u}) put(central, field, 2);
        for (int i = 0; i < 3; ++i) put(central, 0, 4);
        for (std::uint32_t field : {static_cast<std::uint32_t>(name.size()), 0u, 0u, 0u, 0u}) put(central, field, 2);
        put(central, 0, 4), put(central, offset, 4);
        central += name;
    }
    std::string end;
    put(end, 0x06054b50, 4);
    put(end, 0, 2), put(end, 0, 2);
    // The entry count has 16 bits here, so this layout holds at most 65,535 entries.
    put(end, static_cast<std::uint32_t>(entries.size()), 2), put(end, static_cast<std::uint32_t>(entries.size()), 2);
    // The directory follows the local headers directly, so their total size is also its offset.
    put(end, static_cast<std::uint32_t>(central.size()), 4), put(end, static_cast<std::uint32_t>(local.size()), 4);
    put(end, 0, 2);
    return local + central + end;
}

// 1,000 backups below a fresh folder, removed when the benchmark ends.
struct Backups {
    Backups() {
        // A fixed seed gives the same ids in every run.
        std::mt19937_64 random(42);
        auto id = [&] { return fmt::format("{:016x}{:016x}", random(), random()); };
        root = fs::temp_directory_path() / fmt::format("tessra-discovery-bench-{:016x}", std::random_device()());
        for (int file = 0; file < 1000; ++file) {
            std::vector<std::string> entries{"Document/document.rpdoc"};
            for (int i = 0; i < 150; ++i) {
                std::string page = id();
                if (file == 500 && i < 3) wanted.push_back(page);
                entries.push_back("Page/" + page.substr(0, 2) + "/" + page + "/page.rppkg");
            }
            // One document and 150 pages leave room for 49 masters.
            while (entries.size() < 200) {
                std::string master = id();
                entries.push_back("Master/" + master.substr(0, 2) + "/" + master + "/master.rppkg");
            }
            // File 500 lands in Axure-RP-7, since 500 % 4 is 0.
            fs::path folder = root / fmt::format("Axure-RP-{}", 7 + file % 4) / "backup";
            fs::create_directories(folder);
            std::ofstream(folder / fmt::format("Document {} - {}.rp", file, 1700000000000 + file), std::ios::binary)
                << zipOf(entries);
        }
    }
    ~Backups() {
        // With an error code, a failed removal is ignored instead of thrown from the destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    std::vector<std::string> wanted;
};

void BM_MatchBackup(benchmark::State& state) {
    Backups backups;
    // Generated ids have 32 characters, so this one of 16 equals none of them.
    std::vector<std::string> ids = state.range(0) == 1 ? backups.wanted : std::vector<std::string>{"0123456789abcdef"};
    // The expected name lacks the number that the file name carries after " - ".
    const char* want = state.range(0) == 1 ? "Document 500.rp" : "";
    base::Context ctx;
    for (auto _ : state) {
        axure::backupMatch got = axure::MatchBackup(ctx, {backups.root}, ids);
        if (got.name != want) {
            state.SkipWithError("wrong match");
            return;
        }
    }
    // Counts 1,000 backups a pass, however early a match is found: 10 passes in 2 s show as 5,000.
    state.counters["backups_per_s"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MatchBackup)->Arg(1)->Arg(0)->ArgName("match")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
