/*
 * Lists the entry names of a ZIP archive from its tail and central directory alone, through the
 * caller's read function. eachEntryName has findDirectory locate the end record and take the entry
 * count and directory offset from it, then walks the directory with a cursor and hands each name
 * to visit. A wrong signature or a short read in the directory ends the walk with an error, but
 * the names visited before it have already been delivered.
 */
#include "axure/zip_directory.h"

#include <algorithm>

#include "base/zip_format.h"

namespace axure {
namespace {

using namespace base::zip;

constexpr std::size_t maxCommentLength = 0xffff;

// Builds a little-endian number from its highest byte down: the bytes 34 12 give 0x1234. The cast
// keeps bytes from 0x80 up from being sign-extended. The caller must make sure that at + width
// lies within bytes.
std::uint64_t little(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i > 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i - 1]);
    return v;
}

base::Error formatError() { return base::Error("备份文件不是有效的 ZIP 档案"); }

// Reads the archive front to back through a buffer of at least 64 KiB.
class cursor {
public:
    cursor(const archiveSource& archive, std::uint64_t pos) : archive_(archive), pos_(pos) {}

    // The next `n` bytes.
    base::Result<std::string_view> take(std::size_t n) {
        if (pos_ < start_ || pos_ - start_ + n > buffer_.size()) {
            // The first test keeps the subtraction in the second from wrapping when a skip has
            // moved pos_ past the end.
            if (pos_ >= archive_.size || archive_.size - pos_ < n) return base::fail(formatError());
            TRY_ASSIGN(std::string read, archive_.read(pos_, static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(n, 64 * 1024), archive_.size - pos_))));
            if (read.size() < n) return base::fail(formatError());
            // Replacing the buffer invalidates the views returned by earlier calls, so a caller
            // must be done with them before it takes more.
            buffer_ = std::move(read);
            start_ = pos_;
        }
        std::string_view bytes = std::string_view(buffer_).substr(static_cast<std::size_t>(pos_ - start_), n);
        pos_ += n;
        return bytes;
    }
    // Only moves the position; a skip past the end of the archive fails at the next take.
    void skip(std::uint64_t n) { pos_ += n; }

private:
    const archiveSource& archive_;
    std::uint64_t pos_;
    std::string buffer_;
    std::uint64_t start_ = 0;
};

struct directory {
    std::uint64_t entries;
    std::uint64_t offset;
};

// The end record is the last signature in the archive's tail whose comment fits before the end; a
// ZIP64 locator right before it gives the real numbers when the record's fields overflowed.
base::Result<directory> findDirectory(const archiveSource& archive) {
    if (archive.size < endLength) return base::fail(formatError());
    std::uint64_t tailStart = archive.size - std::min<std::uint64_t>(archive.size, endLength + maxCommentLength);
    TRY_ASSIGN(const std::string tail, archive.read(tailStart, static_cast<std::size_t>(archive.size - tailStart)));
    std::string_view t = tail;
    if (t.size() < endLength) return base::fail(formatError());
    // The decrement sits in the condition so that the unsigned index visits 0 and then stops: a
    // tail of endLength + 3 bytes is tried at 3, 2, 1, 0.
    for (std::size_t i = t.size() - endLength + 1; i-- > 0;) {
        if (little(t, i, 4) != endSignature || i + endLength + little(t, i + 20, 2) > t.size()) continue;
        directory dir{little(t, i + 10, 2), little(t, i + 16, 4)};
        std::uint64_t endAt = tailStart + i;
        bool overflowed = dir.entries == 0xffff || little(t, i + 12, 4) == 0xffffffff || dir.offset == 0xffffffff;
        // Without a locator the record's own numbers stand, so an archive of exactly 65535 entries
        // in the plain format can still be read.
        if (overflowed && endAt >= end64LocatorLength) {
            TRY_ASSIGN(const std::string locator, archive.read(endAt - end64LocatorLength, end64LocatorLength));
            if (locator.size() == end64LocatorLength && little(locator, 0, 4) == end64LocatorSignature) {
                std::uint64_t at = little(locator, 8, 8);
                if (at >= archive.size) return base::fail(formatError());
                TRY_ASSIGN(const std::string end64, archive.read(at, end64Length));
                if (end64.size() < end64Length || little(end64, 0, 4) != end64Signature) return base::fail(formatError());
                dir = directory{little(end64, 32, 8), little(end64, 48, 8)};
            }
        }
        // The directory lies before its end record, so an offset beyond that record cannot be
        // right.
        if (dir.offset > endAt) return base::fail(formatError());
        return dir;
    }
    return base::fail(formatError());
}

}  // namespace

base::Result<void> eachEntryName(const archiveSource& archive, const std::function<void(std::string_view)>& visit) {
    TRY_ASSIGN(const directory dir, findDirectory(archive));
    if (dir.entries > maxArchiveEntries) return base::fail("备份文件的条目过多");
    cursor at(archive, dir.offset);
    for (std::uint64_t i = 0; i < dir.entries; ++i) {
        TRY_ASSIGN(const std::string_view head, at.take(entryLength));
        if (little(head, 0, 4) != entrySignature) return base::fail(formatError());
        // These lengths are read before the name is taken, because that call may refill the buffer
        // that head points into.
        std::size_t nameLength = little(head, 28, 2);
        std::uint64_t rest = little(head, 30, 2) + little(head, 32, 2);  // extra field and comment
        TRY_ASSIGN(const std::string_view name, at.take(nameLength));
        visit(name);
        at.skip(rest);
    }
    return {};
}

}  // namespace axure
