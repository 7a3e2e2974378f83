#include "tessra/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "base/zip_format.h"

namespace tessra {
namespace {

using namespace base::zip;

constexpr std::uint16_t versionDeflate = 20;  // 2.0: Deflate
constexpr std::uint16_t versionZip64 = 45;    // 4.5: ZIP64 end records
constexpr std::uint16_t methodDeflate = 8;
constexpr std::uint16_t flagUTF8 = 0x0800;    // the name is UTF-8
constexpr std::uint16_t dosTime = 0x0000, dosDate = 0x0021;  // 1980-01-01 00:00
constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max16 = std::numeric_limits<std::uint16_t>::max();

void put16(std::string& out, std::uint64_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, v & 0xFFFFFFFF);
    put32(out, v >> 32);
}

// The fields that the local header and the directory record share, from "version needed" to the
// length of the extra field.
void putEntryFields(std::string& out, std::string_view name, const deflated& entry) {
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    put16(out, versionDeflate);
    put16(out, ascii ? 0 : flagUTF8);
    put16(out, methodDeflate);
    put16(out, dosTime);
    put16(out, dosDate);
    put32(out, entry.crc);
    put32(out, entry.data.size());
    put32(out, entry.size);
    put16(out, name.size());
    put16(out, 0);
}

const base::Error& tooLarge() {
    static const base::Error err("压缩包超过 4 GB");
    return err;
}

}  // namespace

std::size_t zipWriter::bound(std::string_view name, std::size_t size) {
    return localHeaderLength + entryLength + 2 * name.size() + compressBound(static_cast<uLong>(size));
}

zipWriter::zipWriter(std::size_t expected) { archive_.reserve(expected + end64Length + end64LocatorLength + endLength); }

base::Result<void> zipWriter::add(std::string_view name, const deflated& entry) {
    if (name.size() > max16) return base::fail("无法写入压缩包：" + std::string(name));
    const std::uint64_t offset = archive_.size();
    if (entry.size > max32 || offset + localHeaderLength + name.size() + entry.data.size() > max32) return base::fail(tooLarge());

    put32(archive_, localHeaderSignature);
    putEntryFields(archive_, name, entry);
    archive_ += name;
    archive_ += entry.data;

    put32(directory_, entrySignature);
    put16(directory_, versionDeflate);  // made by: MS-DOS attributes (none), version 2.0
    putEntryFields(directory_, name, entry);
    put16(directory_, 0);  // comment length
    put16(directory_, 0);  // disk number
    put16(directory_, 0);  // internal attributes
    put32(directory_, 0);  // external attributes
    put32(directory_, offset);
    directory_ += name;
    ++count_;
    return {};
}

base::Result<std::string> zipWriter::finish() && {
    const std::uint64_t start = archive_.size(), size = directory_.size();
    if (start + size > max32) return base::fail(tooLarge());
    archive_ += directory_;
    std::string().swap(directory_);
    if (count_ >= max16) {
        const std::uint64_t zip64End = archive_.size();
        put32(archive_, end64Signature);
        put64(archive_, end64Length - 12);  // the record's size after this field
        put16(archive_, versionZip64);       // made by
        put16(archive_, versionZip64);       // needed
        put32(archive_, 0);                  // this disk
        put32(archive_, 0);                  // the disk of the directory
        put64(archive_, count_);             // entries on this disk
        put64(archive_, count_);             // entries in all
        put64(archive_, size);
        put64(archive_, start);
        put32(archive_, end64LocatorSignature);
        put32(archive_, 0);  // the disk of the ZIP64 end record
        put64(archive_, zip64End);
        put32(archive_, 1);  // disks in all
    }
    const std::uint64_t count = std::min(count_, max16);  // 0xFFFF: counted by the ZIP64 record
    put32(archive_, endSignature);
    put16(archive_, 0);  // this disk
    put16(archive_, 0);  // the disk of the directory
    put16(archive_, count);
    put16(archive_, count);
    put32(archive_, size);
    put32(archive_, start);
    put16(archive_, 0);  // comment length
    return std::move(archive_);
}

}  // namespace tessra
