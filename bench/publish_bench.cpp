// Publishing at the speed of the wire. For each shape of prototype, served by the preview simulator, one
// run measures side by side:
//   publish   Inspect + Upload to a fresh devservice, in a child process of this program so that its
//             peak resident memory is its own;
//   collect   `tessradrop -collect` of the same preview;
//   curl      one curl process that PUTs the same packed files (the archive first, then each large file)
//             to another fresh devservice's object storage, one transfer per file with `next` between
//             them, on tickets asked from the API beforehand;
// and prints the times (wall-clock, and processor time of each program as "_cpu_s"), ratio = publish /
// (collect + curl), the per-file cost of the upload step and of
// curl, the throughput of the upload step and the peak memory of the upload against the prototype.
// Each service is fresh so that no PUT meets an object stored by the other side.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "axure/preview.h"
#include "bench_service.h"
#include "preview_sim.h"
#include "prototypes.h"
#include "resident_memory.h"
#include "tessra/blob.h"
#include "tessra/client.h"
#include "tessra/upload.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using benchsupport::project;
using benchsupport::service;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time (user and system) of the child processes that have ended so far, in seconds.
double childrenCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall-clock and processor time of one program run.
struct timing {
    Clock::time_point wallStart = Clock::now();
    double cpuStart = childrenCPUSeconds();
    double wall = 0, cpu = 0;
    void stop() {
        wall = secondsSince(wallStart);
        cpu = childrenCPUSeconds() - cpuStart;
    }
};

// What the child reports of one upload.
struct childReport {
    double uploadSeconds = 0;  // from the first "uploading" report to "saving"
    double extraPeakMB = 0;    // peak resident memory above what the process held before inspecting
    double prototypeMB = 0;    // the collected files
    double sentMB = 0;         // the archive and the large files
    int blobs = 0;
};

// The child: Inspect + Upload of the preview at argv[6], then its report on standard output.
int publishChild(char** argv) {
    ::setenv("CURL_CA_BUNDLE", argv[5], 1);
    tessra::Auth auth;
    auth.Token = argv[4];
    auth.User.ID = "u1";
    tessra::Client client = tessra::NewClient(tessra::Settings{}, auth);
    client.APIURL = client.WebURL = argv[2];
    client.FSURL = argv[3];
    axure::Collector collector{base::http::Client(60s), {}};
    base::Context ctx;
    double before = benchsupport::residentMB();
    auto preview = collector.Inspect(ctx, argv[6]);
    if (!preview) return 2;
    tessra::UploadInput in;
    in.ProjectID = project;
    in.Name = "原型";
    in.Preview = *preview;
    childReport r;
    std::string lastDetail;
    Clock::time_point uploading{}, saving{};
    auto progress = [&](const tessra::Progress& p) {
        if (p.Stage == "packing") r.prototypeMB = static_cast<double>(p.Bytes) / (1 << 20);
        if (p.Stage == "uploading" && uploading == Clock::time_point{}) uploading = Clock::now();
        if (p.Stage == "uploading" && p.Detail != lastDetail) ++r.blobs, lastDetail = p.Detail;
        if (p.Stage == "saving") saving = Clock::now();
    };
    auto result = client.Upload(ctx, collector, progress, in);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().text().c_str());
        return 3;
    }
    r.uploadSeconds = std::chrono::duration<double>(saving - uploading).count();
    r.extraPeakMB = benchsupport::peakResidentMB() - before;
    r.sentMB = static_cast<double>(result->Bytes) / (1 << 20);
    std::printf("%f %f %f %f %d\n", r.uploadSeconds, r.extraPeakMB, r.prototypeMB, r.sentMB, r.blobs);
    return 0;
}

std::string self;

// The packed files of the preview written to `dir`, with one transfer each in a curl config file.
// Returns the config's path, or an error.
base::Result<fs::path> curlTransfers(const std::string& root, const service& target, const fs::path& dir) {
    axure::Collector collector{base::http::Client(60s), {}};
    base::Context ctx;
    TRY_ASSIGN(const axure::Preview preview, collector.Inspect(ctx, root));
    TRY_ASSIGN(auto collected, collector.Collect(ctx, nullptr, preview));
    TRY_ASSIGN(const tessra::packed packedFiles, tessra::pack(ctx, collected.files));

    nlohmann::ordered_json requests = nlohmann::ordered_json::array();
    std::vector<std::string> md5s;
    for (const auto& f : packedFiles.files) {
        TRY_ASSIGN(const auto sums, tessra::digests(ctx, f.bytes));
        md5s.push_back(sums.MD5);
        requests.push_back({{"md5", sums.MD5}, {"sha256", sums.SHA256}, {"size", f.bytes.size()}, {"type", f.contentType}});
    }
    nlohmann::ordered_json body{{"projectId", project}, {"storage", "oss"}, {"fileReqs", requests}};
    TRY_ASSIGN(const auto tickets, target.client().request<std::vector<tessra::uploadToken>>(ctx, "POST", "/fs/token", body));
    if (tickets.size() != packedFiles.files.size()) return base::fail("tickets missing");

    fs::create_directories(dir);
    fs::path config = dir / "transfers.curl";
    std::ofstream out(config);
    for (std::size_t i = 0; i < tickets.size(); ++i) {
        const auto& f = packedFiles.files[i];
        fs::path file = dir / std::to_string(i);
        std::ofstream(file, std::ios::binary).write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
        if (i > 0) out << "next\n";
        out << "url = \"" << tickets[i].PutURL << "\"\n"
            << "upload-file = \"" << file.string() << "\"\n"
            << "output = \"/dev/null\"\n"
            << "write-out = \"%{http_code}\\n\"\n"
            << "cacert = \"" << target.s.caFile() << "\"\n"
            << "header = \"Content-MD5: " << md5s[i] << "\"\n"
            << "header = \"Content-Type: " << (tickets[i].Type.empty() ? f.contentType : tickets[i].Type) << "\"\n"
            << "header = \"Cache-Control: private, max-age=31536000, immutable\"\n"
            << "header = \"x-oss-forbid-overwrite: true\"\n"
            << "header = \"Expect:\"\n"
            << "silent\nshow-error\n";
    }
    return config;
}

void publish(benchmark::State& state, previewsim::Files (*shape)()) {
    auto sim = previewsim::Server::start(shape());
    if (!sim) {
        state.SkipWithError(sim.error().text().c_str());
        return;
    }
    const std::string root = (*sim)->root();
    const fs::path dir = fs::temp_directory_path() / ("publish-bench-" + std::to_string(::getpid()));
    childReport child;
    timing publishRun, collectRun, curlRun;
    for (auto _ : state) {
        {
            service target;
            if (!target.start()) return state.SkipWithError("devservice did not start");
            std::string command = "'" + self + "' --publish-child '" + target.s.url() + "' '" + target.s.storageUrl() + "' '" +
                                  target.token + "' '" + target.s.caFile() + "' '" + root + "'";
            publishRun = timing{};
            FILE* p = ::popen(command.c_str(), "r");
            bool read = p && std::fscanf(p, "%lf %lf %lf %lf %d", &child.uploadSeconds, &child.extraPeakMB, &child.prototypeMB,
                                         &child.sentMB, &child.blobs) == 5;
            if (p) ::pclose(p);
            publishRun.stop();
            if (!read) return state.SkipWithError("the upload failed");
        }
        {
            std::string command = "'" TESSRADROP_PROGRAM "' -collect '" + root + "' > /dev/null";
            collectRun = timing{};
            if (std::system(command.c_str()) != 0) return state.SkipWithError("-collect failed");
            collectRun.stop();
        }
        {
            service target;
            if (!target.start()) return state.SkipWithError("devservice did not start");
            auto config = curlTransfers(root, target, dir);
            if (!config) return state.SkipWithError(config.error().text().c_str());
            std::string command = "curl -K '" + config->string() + "'";
            curlRun = timing{};
            FILE* p = ::popen(command.c_str(), "r");
            int ok = 0, code = 0;
            while (p && std::fscanf(p, "%d", &code) == 1) ok += code == 200;
            bool clean = p && ::pclose(p) == 0;
            curlRun.stop();
            fs::remove_all(dir);
            if (!clean || ok != child.blobs) return state.SkipWithError("curl's uploads failed");
        }
        state.SetIterationTime(publishRun.wall);
    }
    state.counters["publish_s"] = publishRun.wall;
    state.counters["collect_s"] = collectRun.wall;
    state.counters["curl_s"] = curlRun.wall;
    state.counters["ratio"] = publishRun.wall / (collectRun.wall + curlRun.wall);
    state.counters["publish_cpu_s"] = publishRun.cpu;
    state.counters["collect_cpu_s"] = collectRun.cpu;
    state.counters["curl_cpu_s"] = curlRun.cpu;
    state.counters["blobs"] = child.blobs;
    state.counters["upload_ms_per_blob"] = 1000 * child.uploadSeconds / child.blobs;
    state.counters["curl_ms_per_blob"] = 1000 * curlRun.wall / child.blobs;
    state.counters["upload_MB_per_s"] = child.sentMB / child.uploadSeconds;
    state.counters["curl_MB_per_s"] = child.sentMB / curlRun.wall;
    state.counters["peak_x"] = child.extraPeakMB / child.prototypeMB;
}

previewsim::Files images300x1MB() { return benchsupport::imagePrototype(30, 10, 1 << 20); }
previewsim::Files images30x10MB() { return benchsupport::imagePrototype(30, 1, 10 << 20); }

BENCHMARK_CAPTURE(publish, 300_images_of_1MB, images300x1MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(publish, 30_images_of_10MB, images30x10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(publish, 5000_files, benchsupport::fiveThousandFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "--publish-child") return publishChild(argv);
    self = fs::absolute(argv[0]).string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
