// Checksums of a blob before its upload: MD5 (Base64) and SHA-256 (Base58) over 100 MB in one pass,
// beside each digest alone for comparison.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>

#include "tessra/blob.h"

namespace {

// Built once on the first call and shared by both benchmarks, which fetch it before their timing
// loops so that generating it is never timed.
const std::string& blob() {
    static const std::string bytes = [] {
        // 100 << 20 is 104,857,600 bytes, a multiple of 8, so the loop below fills the string to
        // its end; another size could leave up to 7 trailing zero bytes.
        std::string s(100u << 20, '\0');
        // The fixed seed gives the same bytes in every run, keeping results comparable.
        std::mt19937_64 gen(42);
        for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
            std::uint64_t v = gen();
            std::memcpy(s.data() + i, &v, 8);
        }
        return s;
    }();
    return bytes;
}

void BM_BlobDigests(benchmark::State& state) {
    const std::string& bytes = blob();
    for (auto _ : state) {
        auto sums = tessra::digests(base::Context(), bytes);
        if (!sums) state.SkipWithError(sums.error().text().c_str());
        benchmark::DoNotOptimize(sums);
    }
    // Total bytes over all iterations, from which the library derives a throughput comparable with
    // the single digests.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_BlobDigests)->Unit(benchmark::kMillisecond)->MinTime(2);

// Argument 0 picks MD5, any other value SHA-256.
void BM_SingleDigest(benchmark::State& state) {
    const std::string& bytes = blob();
    const EVP_MD* md = state.range(0) == 0 ? EVP_md5() : EVP_sha256();
    state.SetLabel(state.range(0) == 0 ? "MD5" : "SHA-256");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    for (auto _ : state) {
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SingleDigest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
