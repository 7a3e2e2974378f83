// Throughput and peak memory of ParseData on a generated ~10 MiB compressed document and on the
// largest real data file. Peak memory is the most heap the parse holds at once beyond what was in
// use before it started, as a multiple of the input size ("peak_x").
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>

#include "axure/data_reader.h"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void noteAllocated(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    std::size_t now = liveBytes += malloc_usable_size(p);
    std::size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n);
    noteAllocated(p);
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Identifiers in the order Axure's compressor hands them out: b, c, ..., Z, ba, bb, ...
std::string shortName(std::size_t n) {
    static const std::string first = "bcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const std::string rest = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name(1, first[n % first.size()]);
    for (n /= first.size(); n > 0; n /= rest.size()) name += rest[n % rest.size()];
    return name;
}

class Generator {
public:
    std::string document(std::size_t targetBytes) {
        // A dictionary of a few thousand entries, as Axure writes it: a vocabulary of short property
        // names used as keys, then the values, long strings with escapes, numbers and small objects,
        // which carry most of the bytes.
        std::string dictionary;
        for (std::size_t i = 0; i < keyNames + valueEntries; ++i) {
            dictionary += i ? "," : "var ";
            dictionary += shortName(i) + "=";
            if (i < keyNames) {
                dictionary += propertyName();
                ++values_;
                continue;
            }
            switch (i % 8) {
                case 0: dictionary += number(); break;
                case 1: ++values_; dictionary += "_(" + key() + "," + value(i) + "," + key() + "," + number() + ")"; break;
                default: dictionary += text(400 + rng_() % 4000); break;
            }
        }
        dictionary += ";";
        known_ = keyNames + valueEntries;

        // Stop short of the reader's value limit, leaving room for the last object.
        std::string creator;
        while (creator.size() + dictionary.size() < targetBytes && values_ < axure::maxValues - 2000) {
            creator += creator.empty() ? "_(" : ",";
            creator += key() + "," + object(4);
        }
        creator += ")";
        return "$axure.loadDocument(\n(function() {\n"
               "    var _ = function() { var r={},a=arguments; for(var i=0; i<a.length; i+=2) r[a[i]]=a[i+1]; return r; }\n"
               "    var _creator = function() { return " + creator + "; };\n    " + dictionary +
               "\n    return _creator();\n})());";
    }

private:
    static constexpr std::size_t keyNames = 300;
    static constexpr std::size_t valueEntries = 3700;

    std::string key() {
        ++values_;
        return shortName(rng_() % keyNames);
    }

    // A reference to one of the value entries defined before entry `below` (at least one is).
    std::string value(std::size_t below) {
        ++values_;
        return shortName(keyNames + rng_() % (below - keyNames));
    }

    // A property name such as Axure's ("imageOverrides", "visible"): 3 to 14 lower-case letters.
    std::string propertyName() {
        std::string name = "\"";
        for (std::size_t n = 3 + rng_() % 12; n > 0; --n) name += static_cast<char>('a' + rng_() % 26);
        return name + "\"";
    }

    std::string number() {
        ++values_;
        switch (rng_() % 4) {
            case 0: return std::to_string(rng_() % 2000);
            case 1: ++values_; return "-" + std::to_string(rng_() % 100000) + "." + std::to_string(rng_() % 1000);
            case 2: return std::to_string(rng_() % 10) + ".5e" + std::to_string(rng_() % 20);
            default: return "0x" + std::to_string(rng_() % 9999);
        }
    }

    // A string literal with an escape about every 70 bytes (real exports have one per ~1,000).
    std::string text(std::size_t length) {
        static const char* plain[] = {"Label text ", "plain words here ", "button ", "Lorem ipsum dolor sit amet, ",
                                      "consectetur adipiscing elit ", "首页 "};
        static const char* escaped[] = {"\\\"quoted\\\" ", "\\u4e2d\\u6587 ", "line\\nbreak ",
                                        "path\\/to\\/page.html ", "\\uD83D\\uDE00 ", "\\x41\\t"};
        ++values_;
        std::string s = "\"";
        while (s.size() < length) s += rng_() % 6 == 0 ? escaped[rng_() % 6] : plain[rng_() % 6];
        return s + "\"";
    }

    std::string object(int depth) {
        ++values_;
        std::string s = "_(";
        int members = 2 + static_cast<int>(rng_() % 6);
        for (int m = 0; m < members; ++m) {
            if (m) s += ",";
            s += key() + ",";
            unsigned pick = rng_() % 20;
            if (depth > 0 && pick < 3) {
                s += object(depth - 1);
            } else if (depth > 0 && pick == 3) {
                ++values_;
                s += "[" + object(depth - 1) + "," + value(known_) + "]";
            } else if (pick < 6) {
                s += text(20 + rng_() % 40);
            } else if (pick < 9) {
                s += number();
            } else {
                s += value(known_);
            }
        }
        return s + ")";
    }

    std::mt19937 rng_{20261215};
    std::size_t known_ = 0;
    std::size_t values_ = 0;  // as the reader counts them
};

const std::string& generatedDocument() {
    static const std::string text = Generator().document(10 * 1024 * 1024);
    return text;
}

std::filesystem::path largestRealFile() {
    namespace fs = std::filesystem;
    fs::path root = std::getenv("TESSRA_AXURE_FIXTURES") ? std::getenv("TESSRA_AXURE_FIXTURES") : TESSRA_AXURE_FIXTURES;
    fs::path best;
    std::uintmax_t bestSize = 0;
    if (!fs::is_directory(root)) return best;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".js" && entry.file_size() > bestSize) {
            best = entry.path();
            bestSize = entry.file_size();
        }
    }
    return best;
}

void parseAndMeasure(benchmark::State& state, const std::string& text, const char* call) {
    // One parse first, so that one-time set-up (the shared patterns) is not counted as peak memory.
    (void)axure::ParseData(text, call);
    std::size_t peakExtra = 0;
    for (auto _ : state) {
        std::size_t before = liveBytes.load();
        peakBytes.store(before);
        auto result = axure::ParseData(text, call);
        peakExtra = std::max(peakExtra, peakBytes.load() - before);
        if (!result) {
            state.SkipWithError(result.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["input_MiB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["peak_x"] = static_cast<double>(peakExtra) / static_cast<double>(text.size());
}

void BM_ParseGeneratedCompressed(benchmark::State& state) {
    parseAndMeasure(state, generatedDocument(), "loadDocument");
}
BENCHMARK(BM_ParseGeneratedCompressed)->Unit(benchmark::kMillisecond);

void BM_ParseLargestRealFile(benchmark::State& state) {
    auto path = largestRealFile();
    if (path.empty()) {
        state.SkipWithError("real Axure data not found (set TESSRA_AXURE_FIXTURES)");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    std::string text = out.str();
    bool page = path.parent_path().parent_path().filename() == "files";
    state.SetLabel(path.parent_path().filename().string() + "/" + path.filename().string());
    parseAndMeasure(state, text, page ? "loadCurrentPage" : "loadDocument");
}
BENCHMARK(BM_ParseLargestRealFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
