// Packing 100 MB of small files: text, and the shape of a prototype grown by scripts/grow_prototype.py
// (5,000 files of which 4,945 images of 20 KiB of random bytes, as incompressible as PNG or JPEG data),
// against `zip -q -r` on the text. "CPU" is the processor time of all the threads. The whole upload,
// with its peak memory, is measured by publish_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "tessra/upload.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// 55 files of text and 4,945 images of 20 KiB of random bytes: about 100 MB in 5,000 files.
std::map<std::string, std::string> grownFiles() {
    std::mt19937 rng(7);
    std::map<std::string, std::string> files;
    for (int i = 0; i < 55; ++i) files["files/p" + std::to_string(i) + "/data.js"] = textFile(rng, 2'000 + rng() % 40'000);
    for (int i = 0; i < 4945; ++i) {
        std::string image(20 * 1024, '\0');
        for (char& c : image) c = static_cast<char>(rng());
        files["images/grown/" + std::to_string(i) + ".png"] = std::move(image);
    }
    return files;
}

void packFiles(benchmark::State& state, const std::map<std::string, std::string>& files) {
    std::size_t bytes = 0;
    for (const auto& [p, b] : files) bytes += b.size();
    base::Context ctx;
    for (auto _ : state) {
        state.PauseTiming();
        auto collected = files;  // packing lets the small files' bytes go
        state.ResumeTiming();
        auto packed = tessra::pack(ctx, collected);
        if (!packed) {
            state.SkipWithError(packed.error().text().c_str());
            return;
        }
        state.counters["archive_MB"] = static_cast<double>(packed->files.front().bytes.size()) / (1 << 20);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_Pack100MB(benchmark::State& state) { packFiles(state, smallFiles(100u << 20)); }
BENCHMARK(BM_Pack100MB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);

void BM_PackGrown5000(benchmark::State& state) { packFiles(state, grownFiles()); }
BENCHMARK(BM_PackGrown5000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);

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

}  // namespace

BENCHMARK_MAIN();
