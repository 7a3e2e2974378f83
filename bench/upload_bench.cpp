// Packing 100 MB of small files against `zip -q -r` on the same files, and the peak memory of a whole
// upload of a 300 MB prototype to the devservice. The upload runs in a child process of this program so
// that its peak resident memory is not mixed with the servers' own copies of the files.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "axure/preview.h"
#include "devservice.h"
#include "preview_sim.h"
#include "resident_memory.h"
#include "tessra/client.h"
#include "tessra/upload.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* project = "0a1b2c3d-0000-4000-8000-000000000001";

// Text that compresses about as well as a prototype's HTML and scripts.
std::string textFile(std::mt19937& rng, std::size_t size) {
    static const char* words[] = {"<div class=\"ax_default\">", "var ", "function", "$axure.", "data-label=", "</span>",
                                  "images/", "0.5", "true", "\n", "  ", "u123", "style=\"left:10px\""};
    std::string s;
    s.reserve(size + 32);
    while (s.size() < size) s += words[rng() % std::size(words)];
    s.resize(size);
    return s;
}

std::map<std::string, std::string> smallFiles(std::size_t total) {
    std::mt19937 rng(7);
    std::map<std::string, std::string> files;
    for (std::size_t i = 0, used = 0; used < total; ++i) {
        std::size_t size = 20'000 + rng() % 180'000;
        files["files/p" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".js"] = textFile(rng, size);
        used += size;
    }
    return files;
}

void BM_Pack100MB(benchmark::State& state) {
    auto files = smallFiles(100u << 20);
    std::size_t bytes = 0;
    for (const auto& [p, b] : files) bytes += b.size();
    base::Context ctx;
    for (auto _ : state) {
        auto packed = tessra::pack(ctx, files);
        if (!packed) {
            state.SkipWithError(packed.error().text().c_str());
            return;
        }
        state.counters["archive_MB"] = static_cast<double>(packed->files.front().bytes.size()) / (1 << 20);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_Pack100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ZipCommand100MB(benchmark::State& state) {
    auto files = smallFiles(100u << 20);
    fs::path dir = fs::temp_directory_path() / ("upload-bench-zip-" + std::to_string(::getpid()));
    std::size_t bytes = 0;
    for (const auto& [p, b] : files) {
        fs::create_directories((dir / "in" / p).parent_path());
        std::ofstream(dir / "in" / p, std::ios::binary) << b;
        bytes += b.size();
    }
    std::string command = "cd '" + (dir / "in").string() + "' && zip -q -r '" + (dir / "out.zip").string() + "' .";
    for (auto _ : state) {
        fs::remove(dir / "out.zip");
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("zip failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    fs::remove_all(dir);
}
BENCHMARK(BM_ZipCommand100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A prototype of about 300 MB: the synthetic pages plus large images they show.
previewsim::Files largePrototype() {
    auto files = previewsim::synthetic({.pages = 30, .folders = 1, .chineseNames = false});
    std::mt19937 rng(11);
    for (int p = 1; p <= 30; ++p) {
        std::string& html = files.at("page_" + std::to_string(p) + ".html");
        std::string images;
        for (int i = 0; i < 10; ++i) {
            std::string path = "images/page_" + std::to_string(p) + "/photo" + std::to_string(i) + ".png";
            std::string bytes(1'000'000, '\0');
            for (auto& c : bytes) c = static_cast<char>(rng());
            files[path] = std::move(bytes);
            images += "<img src=\"" + path + "\">";
        }
        html.insert(html.rfind("</body>"), images);
    }
    return files;
}

// The child: one upload, then its peak memory above what it held before, on standard output.
int uploadChild(char** argv) {
    ::setenv("CURL_CA_BUNDLE", argv[5], 1);
    tessra::Auth auth;
    auth.Token = argv[4];
    tessra::Client client = tessra::NewClient(tessra::Settings{}, auth);
    client.APIURL = argv[2];
    client.WebURL = argv[2];
    client.FSURL = argv[3];
    axure::Collector collector{base::http::Client(60s), {}};
    base::Context ctx;
    double before = benchsupport::residentMB();
    auto preview = collector.Inspect(ctx, argv[6]);
    if (!preview) return 2;
    tessra::UploadInput in;
    in.ProjectID = project;
    in.Name = "大原型";
    in.Preview = *preview;
    auto result = client.Upload(ctx, collector, nullptr, in);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().text().c_str());
        return 3;
    }
    std::printf("%f %lld\n", benchsupport::peakResidentMB() - before, static_cast<long long>(result->Bytes));
    return 0;
}

std::string self;

void BM_Upload300MBPeakMemory(benchmark::State& state) {
    auto sim = previewsim::Server::start(largePrototype());
    devservice::Service service;
    std::string seed = std::string(R"({"users":[{"id":"u1","name":"u"}],"teams":[{"id":"t1","name":"t","members":{"u1":64}}],)") +
                       R"("projects":[{"id":")" + project + R"(","teamId":"t1","name":"p","members":{"u1":64}}]})";
    if (!sim || !service.seed(nlohmann::json::parse(seed)) || !service.start()) {
        state.SkipWithError("servers did not start");
        return;
    }
    std::string token = service.issueToken("u1");
    double extraMB = 0, sentMB = 0;
    for (auto _ : state) {
        std::string command = "'" + self + "' --upload-child '" + service.url() + "' '" + service.storageUrl() + "' '" + token + "' '" +
                              service.caFile() + "' '" + (*sim)->root() + "'";
        FILE* child = ::popen(command.c_str(), "r");
        if (child == nullptr || std::fscanf(child, "%lf %lf", &extraMB, &sentMB) != 2) {
            if (child) ::pclose(child);
            state.SkipWithError("the upload failed");
            return;
        }
        ::pclose(child);
    }
    sentMB /= (1 << 20);
    state.counters["sent_MB"] = sentMB;
    state.counters["extra_peak_MB"] = extraMB;
    state.counters["peak_x"] = extraMB / sentMB;
}
BENCHMARK(BM_Upload300MBPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "--upload-child") return uploadChild(argv);
    self = fs::absolute(argv[0]).string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
