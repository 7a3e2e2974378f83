// Packing a collection: the small files go into "__dovo_html.zip", compressed on every core a few
// entries ahead of the writer, which adds them to the archive in path order; the large files stay as
// they are.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tessra/blob.h"
#include "tessra/upload.h"
#include "tessra/zip_writer.h"

namespace tessra {
namespace {

// Deflate takes the bytes in pieces of this size, the context being checked before each.
constexpr std::size_t piece = 65536;
// Entries each compressing thread may run ahead of the writer: enough to keep the threads busy past a
// slow entry, few enough that only a handful of compressed entries wait at a time.
constexpr std::size_t aheadPerThread = 4;

// Whether Deflate would gain next to nothing on `bytes`, as on the data of PNG, JPEG or GIF images,
// which their formats have compressed already. Judged on a sample of 4 KiB from the middle: the chance
// that two of its bytes picked at random are equal is 1/256 for random bytes, near that for compressed
// data (below 1/181, about 2^-7.5) and far above it for text. Smaller entries are never judged: they
// cost little to compress. Integer arithmetic only: the same bytes always get the same answer.
bool incompressible(std::string_view bytes) {
    constexpr std::size_t sampleSize = 4096;
    if (bytes.size() <= sampleSize) return false;
    std::array<std::uint32_t, 256> counts{};
    for (unsigned char c : bytes.substr((bytes.size() - sampleSize) / 2, sampleSize)) ++counts[c];
    std::uint64_t equalPairs = 0;  // ordered pairs of places that hold the same byte
    for (std::uint64_t n : counts) equalPairs += n * (n - 1);
    return equalPairs * 181 < std::uint64_t{sampleSize} * (sampleSize - 1);
}

// Raw Deflate (no zlib wrapper) at one level; reset for every use.
class deflateStream {
public:
    explicit deflateStream(int level) : ok_(deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK) {}
    ~deflateStream() {
        if (ok_) deflateEnd(&z_);
    }
    deflateStream(const deflateStream&) = delete;
    deflateStream& operator=(const deflateStream&) = delete;

    base::Result<std::string> compress(const base::Context& ctx, std::string_view bytes) {
        if (!ok_ || deflateReset(&z_) != Z_OK) return base::fail("无法创建压缩包");
        std::string out(deflateBound(&z_, static_cast<uLong>(bytes.size())), '\0');
        z_.next_out = reinterpret_cast<Bytef*>(out.data());
        z_.avail_out = static_cast<uInt>(out.size());
        std::size_t offset = 0;
        int status = Z_OK;
        do {  // once at least: an empty entry is a stream of its own too
            TRY(ctx.check());
            std::size_t n = std::min(piece, bytes.size() - offset);
            z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + offset));  // zlib reads it only
            z_.avail_in = static_cast<uInt>(n);
            offset += n;
            status = deflate(&z_, offset == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        } while (offset < bytes.size() && status == Z_OK);
        if (status != Z_STREAM_END) return base::fail("无法写入压缩包");
        out.resize(z_.total_out);
        return out;
    }

private:
    z_stream z_{};
    bool ok_;
};

// The streams of one compressing thread. Bytes that Deflate barely shrinks go into stored blocks, still
// a Deflate stream, instead of costing a full search for matches that are not there.
struct compressor {
    deflateStream normal{6};  // the usual default of zip and zlib
    deflateStream stored{0};

    base::Result<deflated> entry(const base::Context& ctx, std::string_view bytes) {
        TRY_ASSIGN(std::string data, (incompressible(bytes) ? stored : normal).compress(ctx, bytes));
        return deflated{std::move(data), static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size())),
                        bytes.size()};
    }
};

struct smallFile {
    const std::string* path;
    std::string* bytes;
};

// The archive of the small files. Each thread takes the next entry in order, compresses it and lets
// the file's bytes go; the writer adds the entries in order as they come. The first failure (the
// context's end included) stops every thread, and nothing of the archive is kept.
base::Result<std::string> archive(const base::Context& parent, const std::vector<smallFile>& files, std::size_t expected) {
    const base::Context ctx = base::Context::withCancel(parent);
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, files.size());
    std::mutex mu;
    std::condition_variable_any changed;
    std::vector<std::optional<deflated>> done(files.size());
    std::optional<base::Error> failure;
    std::size_t next = 0, written = 0;

    auto compressing = [&] {
        compressor z;
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mu);
                auto mayTake = [&] { return next == files.size() || next < written + threads * aheadPerThread; };
                if (!ctx.wait(changed, lock, mayTake) || next == files.size()) return;
                i = next++;
            }
            auto entry = z.entry(ctx, *files[i].bytes);
            {
                std::lock_guard lock(mu);
                if (entry) {
                    std::string().swap(*files[i].bytes);  // let go as the archive takes it in
                    done[i] = std::move(*entry);
                } else if (!failure) {
                    failure = entry.error();
                }
            }
            if (!entry) {
                ctx.cancel();
                return;
            }
            changed.notify_all();
        }
    };
    std::vector<std::jthread> workers;  // last: joined before the state they use goes
    for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(compressing);

    auto stop = [&]() -> base::Error {
        ctx.cancel();
        std::lock_guard lock(mu);
        return failure ? *failure : *ctx.err();
    };
    zipWriter zip(expected);
    for (std::size_t i = 0; i < files.size(); ++i) {
        deflated entry;
        {
            std::unique_lock lock(mu);
            if (!ctx.wait(changed, lock, [&] { return done[i].has_value(); })) {
                lock.unlock();
                return base::fail(stop());
            }
            entry = std::move(*done[i]);
            done[i].reset();
        }
        if (auto added = zip.add(*files[i].path, entry); !added) {
            stop();
            return base::fail(added.error());
        }
        {
            std::lock_guard lock(mu);
            written = i + 1;
        }
        changed.notify_all();
    }
    return std::move(zip).finish();
}

}  // namespace

base::Result<packed> pack(const base::Context& ctx, std::map<std::string, std::string>& files) {
    std::vector<smallFile> small;
    std::vector<packedFile> large;
    std::size_t expected = 0;
    for (auto& [path, bytes] : files) {  // std::map: ascending byte order
        TRY(ctx.check());
        if (bytes.size() > smallFileLimit) {
            large.push_back(packedFile{path, bytes, contentType(path, bytes)});
        } else {
            small.push_back(smallFile{&path, &bytes});
            expected += zipWriter::bound(path, bytes.size());
        }
    }
    packed result;
    if (!small.empty()) {
        TRY_ASSIGN(std::string zip, archive(ctx, small, expected));
        result.archive = std::make_unique<std::string>(std::move(zip));
        result.files.push_back(packedFile{std::string(archiveName), *result.archive, "application/zip"});
    }
    for (auto& f : large) result.files.push_back(std::move(f));
    return result;
}

}  // namespace tessra
