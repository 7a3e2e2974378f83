/*
 * Finds a blob's content type, computes its checksums and uploads it. The type comes from the
 * path's extension if the table knows it, otherwise from the first bytes. An upload hashes the
 * bytes, asks the service for a ticket that names a storage address, and PUTs the bytes there,
 * with retries and a fresh ticket when the address has expired. The tries share one progress
 * state, so the reported count does not fall back. The bytes are passed as views and not copied,
 * so the caller must keep them alive until the upload returns.
 */
#include "tessra/blob.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/strings.h"
#include "base/url.h"
#include "tessra/client.h"

namespace tessra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The limit handed to send() for the answer to a PUT; the answer's body matters because putBlob
// searches it for an error code.
constexpr std::size_t errorBodyLimit = 65'536;
constexpr std::size_t sniffLength = 512;

// --- content types ---

struct extensionType {
    std::string_view extension;
    std::string_view type;
};

// Sorted by extension for binary search.
constexpr std::array<extensionType, 65> extensionTable{{
    {".ai", "application/postscript"},
    {".apk", "application/vnd.android.package-archive"},
    {".apng", "image/apng"},
    {".avif", "image/avif"},
    {".bin", "application/octet-stream"},
    {".bmp", "image/bmp"},
    {".com", "application/octet-stream"},
    {".css", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".ehtml", "text/html; charset=utf-8"},
    {".eml", "message/rfc822"},
    {".eps", "application/postscript"},
    {".exe", "application/octet-stream"},
    {".flac", "audio/flac"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/vnd.microsoft.icon"},
    {".ics", "text/calendar; charset=utf-8"},
    {".jfif", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".m4a", "audio/mp4"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".opus", "audio/ogg"},
    {".pdf", "application/pdf"},
    {".pjp", "image/jpeg"},
    {".pjpeg", "image/jpeg"},
    {".png", "image/png"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".ps", "application/postscript"},
    {".rdf", "application/rdf+xml"},
    {".rtf", "application/rtf"},
    {".shtml", "text/html; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".text", "text/plain; charset=utf-8"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".txt", "text/plain; charset=utf-8"},
    {".vtt", "text/vtt; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".weba", "audio/webm"},
    {".webm", "video/webm"},
    {".webp", "image/webp"},
    {".xbl", "text/xml; charset=utf-8"},
    {".xbm", "image/x-xbitmap"},
    {".xht", "application/xhtml+xml"},
    {".xhtml", "application/xhtml+xml"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".xml", "text/xml; charset=utf-8"},
    {".xsl", "text/xml; charset=utf-8"},
    {".zip", "application/zip"},
}};
// Stops the build when a row is out of order, since the lower_bound in contentType would then miss
// entries. An array size larger than the number of rows fails too: the surplus rows have empty
// extensions, which sort before ".zip".
static_assert(std::is_sorted(extensionTable.begin(), extensionTable.end(),
                             [](const extensionType& a, const extensionType& b) { return a.extension < b.extension; }));

// The bytes that sniffing may skip before a tag; vertical tab is not among them.
bool isWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// The pattern tables of the WHATWG MIME Sniffing Standard (HTML, XML, PDF, PostScript, byte order marks,
// images, audio and video, fonts, archives, then plain text), in the order HTTP libraries apply them.
struct signature {
    // Selects the matcher. Kind html wants its letters in upper case, masked needs a mask as long
    // as the pattern, and mp4 and text use neither pattern nor mask.
    enum Kind { html, masked, exact, mp4, text } kind;
    // The views own nothing, so whatever they point to must live as long as the table.
    std::string_view pattern{};
    std::string_view mask{};
    bool skipWhitespace = false;
    std::string_view type{};
};

using namespace std::string_view_literals;

// Built on the first call and then shared. The order of the rows is their priority, because
// sniffContentType stops at the first match.
const std::vector<signature>& signatures() {
    static const std::vector<signature> table = [] {
        std::vector<signature> t;
        // Short tags may stand before longer ones that begin alike: "<B" does not claim "<BODY>",
        // because the byte after the tag must be a space or ">".
        for (std::string_view tag : {"<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv, "<DIV"sv, "<FONT"sv,
                                     "<TABLE"sv, "<A"sv, "<STYLE"sv, "<TITLE"sv, "<B"sv, "<BODY"sv, "<BR"sv, "<P"sv, "<!--"sv}) {
            t.push_back({signature::html, tag, {}, true, "text/html; charset=utf-8"});
        }
        t.push_back({signature::masked, "<?xml", "\xFF\xFF\xFF\xFF\xFF", true, "text/xml; charset=utf-8"});
        t.push_back({signature::exact, "%PDF-", {}, false, "application/pdf"});
        t.push_back({signature::exact, "%!PS-Adobe-", {}, false, "application/postscript"});
        // The zero mask bytes accept anything but still count towards the length, so a byte order
        // mark is recognised only in data of at least four bytes.
        t.push_back({signature::masked, "\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16be"});
        t.push_back({signature::masked, "\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16le"});
        t.push_back({signature::masked, "\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, false, "text/plain; charset=utf-8"});
        // The sv suffix keeps the zero bytes. As a plain C string this pattern would end at its
        // first byte and be empty, and starts_with accepts an empty pattern for any data.
        t.push_back({signature::exact, "\x00\x00\x01\x00"sv, {}, false, "image/x-icon"});
        t.push_back({signature::exact, "\x00\x00\x02\x00"sv, {}, false, "image/x-icon"});
        t.push_back({signature::exact, "BM", {}, false, "image/bmp"});
        t.push_back({signature::exact, "GIF87a", {}, false, "image/gif"});
        t.push_back({signature::exact, "GIF89a", {}, false, "image/gif"});
        // Bytes 4 to 7 hold the chunk size, which differs from file to file, so the mask blanks
        // them; the form name after them tells WebP from AVI and WAVE.
        t.push_back({signature::masked, "RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, false,
                     "image/webp"});
        t.push_back({signature::exact, "\x89PNG\x0D\x0A\x1A\x0A", {}, false, "image/png"});
        t.push_back({signature::exact, "\xFF\xD8\xFF", {}, false, "image/jpeg"});
        // The literal is split before AIFF because A is a hexadecimal digit and would otherwise be
        // read as part of the last \x00 escape. The AVI row below needs the same split.
        t.push_back({signature::masked, "FORM\x00\x00\x00\x00""AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false,
                     "audio/aiff"});
        t.push_back({signature::exact, "ID3", {}, false, "audio/mpeg"});
        t.push_back({signature::exact, "OggS\x00"sv, {}, false, "application/ogg"});
        t.push_back({signature::exact, "MThd\x00\x00\x00\x06"sv, {}, false, "audio/midi"});
        t.push_back({signature::masked, "RIFF\x00\x00\x00\x00""AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false,
                     "video/avi"});
        t.push_back({signature::masked, "RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false,
                     "audio/wave"});
        t.push_back({signature::mp4, {}, {}, false, "video/mp4"});
        t.push_back({signature::exact, "\x1A\x45\xDF\xA3", {}, false, "video/webm"});
        // Static because the row keeps views of these strings after the lambda has returned. The
        // 34 zero bytes are masked out, so only "LP" at offsets 34 and 35 is compared.
        static const std::string eotPattern = std::string(34, '\0') + "LP";
        static const std::string eotMask = std::string(34, '\0') + "\xFF\xFF";
        t.push_back({signature::masked, eotPattern, eotMask, false, "application/vnd.ms-fontobject"});
        t.push_back({signature::exact, "\x00\x01\x00\x00"sv, {}, false, "font/ttf"});
        t.push_back({signature::exact, "OTTO", {}, false, "font/otf"});
        t.push_back({signature::exact, "ttcf", {}, false, "font/collection"});
        t.push_back({signature::exact, "wOFF", {}, false, "font/woff"});
        t.push_back({signature::exact, "wOF2", {}, false, "font/woff2"});
        t.push_back({signature::exact, "\x1F\x8B\x08", {}, false, "application/x-gzip"});
        t.push_back({signature::exact, "PK\x03\x04", {}, false, "application/zip"});
        t.push_back({signature::exact, "Rar!\x1A\x07\x00"sv, {}, false, "application/x-rar-compressed"});
        t.push_back({signature::exact, "Rar!\x1A\x07\x01\x00"sv, {}, false, "application/x-rar-compressed"});
        t.push_back({signature::exact, "\x00\x61\x73\x6D"sv, {}, false, "application/wasm"});
        // Must stay last: it accepts any data without binary control bytes, including empty data,
        // and would hide the rows after it.
        t.push_back({signature::text, {}, {}, false, "text/plain; charset=utf-8"});
        return t;
    }();
    return table;
}

bool matchesHtml(std::string_view data, std::string_view tag) {
    // Room for the tag and the byte that ends it; data that stops right after the tag does not
    // match.
    if (data.size() < tag.size() + 1) return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(tag[i]);
        unsigned char d = static_cast<unsigned char>(data[i]);
        // Clearing bit 0x20 turns 'h' (0x68) into 'H' (0x48). It is done only where the tag has a
        // letter, so "<" and "!" must match exactly.
        if (b >= 'A' && b <= 'Z') d &= 0xDF;  // letters compare without case
        if (b != d) return false;
    }
    char end = data[tag.size()];
    return end == ' ' || end == '>';  // a tag-terminating byte
}

bool matchesMasked(std::string_view data, std::string_view pattern, std::string_view mask) {
    if (data.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The mask is applied to the data but not to the pattern, so a pattern byte must be zero
        // wherever its mask byte is zero, or the row can never match.
        if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i])) != static_cast<unsigned char>(pattern[i])) return false;
    }
    return true;
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool matchesMp4(std::string_view data) {
    if (data.size() < 12) return false;
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended and
    // spoiling the size.
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
    std::uint32_t boxSize = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    // The whole box must lie within the data, which also keeps the reads below in range. A size of
    // 0 passes this test but leaves the loop without a step, so the answer is no.
    if (data.size() < boxSize || boxSize % 4 != 0) return false;
    if (data.substr(4, 4) != "ftyp") return false;
    // Walks the four-byte brands. For a box of 24 bytes it looks at offsets 8, 16 and 20; three
    // characters are compared, so "mp41" and "mp42" both match.
    for (std::size_t st = 8; st < boxSize; st += 4) {
        if (st == 12) continue;  // the minor version
        if (data.substr(st, 3) == "mp4") return true;
    }
    return false;
}

// No byte that marks binary data (controls other than tab, line feed, form feed, carriage return, escape).
bool looksLikeText(std::string_view data) {
    for (unsigned char c : data) {
        // Bytes from 0x80 up pass, so UTF-8 text counts as text without its encoding being
        // checked.
        if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) return false;
    }
    return true;
}

// --- checksums ---

struct mdContext {
    // Null when the allocation fails; digest() tests for that before use, and the free function
    // accepts null.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~mdContext() { EVP_MD_CTX_free(ctx); }
};

// The digest algorithms, fetched from OpenSSL's providers once for the process: a fetch takes the
// providers' locks, which every call would otherwise pay again.
struct mdAlgorithms {
    // Null when no provider offers the algorithm. The result is kept for the life of the process,
    // so digest() then fails on each call that needs it.
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    // Never freed: other threads may hash while the process exits.
};

const mdAlgorithms& algorithms() {
    // The language runs this initialisation once even when several threads arrive together.
    static const mdAlgorithms fetched;
    return fetched;
}

}  // namespace

// Reads the ticket list. An absent or null field keeps its default and unknown keys are ignored,
// while a field of another type fails the whole list. On such a failure the output may already
// hold the tickets read before it.
base::Result<void> decodeJSON(const json& j, std::vector<uploadToken>& out) {
    if (!j.is_array()) return base::fail(typeMismatch("", j, "array"));
    out.clear();
    for (const json& item : j) {
        if (!item.is_object()) return base::fail(typeMismatch("[]", item, "object"));
        uploadToken t;
        for (auto [key, field] : {std::pair<const char*, std::string*>{"putObejctUrl", &t.PutURL}, {"key", &t.Key}, {"md5", &t.MD5}, {"type", &t.Type}}) {
            auto it = item.find(key);
            if (it == item.end() || it->is_null()) continue;
            if (!it->is_string()) return base::fail(typeMismatch(key, *it, "string"));
            *field = it->get<std::string>();
        }
        out.push_back(std::move(t));
    }
    return {};
}

// Copies out the next piece and returns its length, 0 at the end. Reports are thinned: the first
// read reports, then a read more than 100 ms after the last report, and a read that leaves
// nothing. Reads at 0, 60 and 150 ms report at 0 and 150.
std::size_t progressReader::Read(std::span<char> buffer) {
    std::size_t count = std::min(buffer.size(), r.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (count > 0) std::memcpy(buffer.data(), r.data(), count);
    r.remove_prefix(count);
    n += static_cast<std::int64_t>(count);
    if (!report) return count;  // nobody listens: not even the clock is read
    auto now = Clock::now();
    if (last == Clock::time_point{} || now - last > 100ms || r.empty()) {
        report(n);
        last = now;
    }
    return count;
}

// Each call of the body's function makes a new reader at the first byte, while the highest count
// reported is shared by them all. If a first try got to 300 of 1000 bytes, the next one stays
// silent until it has passed 300.
base::http::Body progressBody(std::string_view bytes, std::function<void(std::int64_t)> report) {
    struct shared {
        std::function<void(std::int64_t)> report;
        // Starts below zero so that a report of 0, as for an empty blob, still gets through.
        std::int64_t highest = -1;
    };
    auto state = std::make_shared<shared>(shared{std::move(report)});
    return base::http::Body{bytes.size(), [bytes, state] {
                                auto reader = std::make_shared<progressReader>();
                                reader->r = bytes;
                                reader->report = [state](std::int64_t n) {
                                    if (n <= state->highest || !state->report) return;
                                    state->highest = n;
                                    state->report(n);
                                };
                                return std::function<std::size_t(std::span<char>)>(
                                    [reader](std::span<char> out) { return reader->Read(out); });
                            }};
}

std::string sniffContentType(std::string_view bytes) {
    // Signatures are tested against the first 512 bytes at most, so a match that needs data beyond
    // them fails.
    std::string_view data = bytes.substr(0, std::min(bytes.size(), sniffLength));
    std::size_t firstNonWhitespace = 0;
    while (firstNonWhitespace < data.size() && isWhitespace(static_cast<unsigned char>(data[firstNonWhitespace]))) ++firstNonWhitespace;
    for (const signature& sig : signatures()) {
        // Leading whitespace is skipped for the HTML and XML rows alone; the other rows must match
        // at the very first byte.
        std::string_view d = sig.skipWhitespace ? data.substr(firstNonWhitespace) : data;
        bool match = false;
        switch (sig.kind) {
            case signature::html: match = matchesHtml(d, sig.pattern); break;
            case signature::masked: match = matchesMasked(d, sig.pattern, sig.mask); break;
            case signature::exact: match = d.starts_with(sig.pattern); break;
            case signature::mp4: match = matchesMp4(d); break;
            case signature::text: match = looksLikeText(d); break;
        }
        if (match) return std::string(sig.type);
    }
    // Reached when no signature fits and a binary control byte was found.
    return "application/octet-stream";
}

// A known extension decides without a look at the content, and its case does not matter: "a.PNG"
// gives image/png whatever the bytes are.
std::string contentType(std::string_view path, std::string_view bytes) {
    if (std::string ext = base::asciiLower(base::splitExtension(path).extension); !ext.empty()) {
        auto it = std::lower_bound(extensionTable.begin(), extensionTable.end(), ext,
                                   [](const extensionType& e, const std::string& x) { return e.extension < x; });
        // lower_bound yields the first entry not below the extension, which need not be equal:
        // ".jpe" lands on ".jpeg" and goes on to sniffing.
        if (it != extensionTable.end() && it->extension == ext) return std::string(it->type);
    }
    return sniffContentType(bytes);
}

// Leading zero bytes vanish from a number's value, so each is written as one "1". The bytes 00 01
// 00 give one zero and the number 256 = 4 * 58 + 24, hence the digits "5" and "R" and the result
// "15R".
std::string Base58(std::string_view bytes) {
    static constexpr char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == '\0') ++zeros;
    // Repeated division of the big-endian number by 58; `number` shrinks as its leading bytes become zero.
    std::vector<unsigned char> number(bytes.begin() + static_cast<std::ptrdiff_t>(zeros), bytes.end());
    std::string digits;
    std::size_t start = 0;
    while (start < number.size()) {
        unsigned remainder = 0;
        for (std::size_t i = start; i < number.size(); ++i) {
            // The remainder is at most 57, so the value is at most 57 * 256 + 255 = 14847 and its
            // quotient, 255, still fits in the byte.
            unsigned value = remainder * 256 + number[i];
            number[i] = static_cast<unsigned char>(value / 58);
            remainder = value % 58;
        }
        digits.push_back(alphabet[remainder]);
        while (start < number.size() && number[start] == 0) ++start;
    }
    // The digits were collected from the lowest up, so the ones for the zeros go last and the
    // reversal brings them to the front.
    digits.append(zeros, '1');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// The two kinds differ in their text form as well: MD5 comes back in Base64, as the Content-MD5
// header wants it, and SHA-256 in Base58.
base::Result<std::string> digest(const base::Context& ctx, std::string_view bytes, digestKind kind) {
    const EVP_MD* algorithm = kind == digestKind::md5 ? algorithms().md5 : algorithms().sha256;
    mdContext md;
    if (!algorithm || !md.ctx || EVP_DigestInit_ex2(md.ctx, algorithm, nullptr) != 1) return base::fail("无法计算文件校验值");
    // Hashing goes in pieces of 256 KiB so that a cancelled context is noticed between them; a
    // blob of 600 KiB checks it three times. Empty input skips the loop and yields the digest of
    // no bytes.
    constexpr std::size_t piece = 256 << 10;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (auto err = ctx.err()) return base::fail(*err);
        std::string_view part = bytes.substr(at, piece);
        if (EVP_DigestUpdate(md.ctx, part.data(), part.size()) != 1) return base::fail("无法计算文件校验值");
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(md.ctx, value, &length) != 1) return base::fail("无法计算文件校验值");
    const std::string_view raw(reinterpret_cast<const char*>(value), length);
    return kind == digestKind::md5 ? base::crypto::base64Encode(raw) : Base58(raw);
}

// Makes one pass over the bytes for each digest; a failure or cancellation in the first skips the
// second.
base::Result<blobDigests> digests(const base::Context& ctx, std::string_view bytes) {
    TRY_ASSIGN(std::string md5, digest(ctx, bytes, digestKind::md5));
    TRY_ASSIGN(std::string sha256, digest(ctx, bytes, digestKind::sha256));
    return blobDigests{std::move(md5), std::move(sha256)};
}

// Hashes and then sends. A caller that already has the digests can call sendBlob directly and save
// the hashing.
base::Result<std::string> Client::uploadBlob(const base::Context& ctx, std::string_view bytes, std::string_view type,
                                             const std::function<void(std::int64_t)>& progress, std::string_view projectId,
                                             const std::function<void(int)>& retrying) const {
    auto sums = digests(ctx, bytes);
    if (!sums) return base::fail(sums.error());
    return sendBlob(ctx, bytes, *sums, type, progress, projectId, retrying);
}

namespace {

// A checked ticket for a blob of `size` bytes.
base::Result<uploadToken> blobTicket(const Client& client, const base::Context& ctx, std::size_t size, const blobDigests& sums,
                                     std::string_view type, std::string_view projectId) {
    nlohmann::ordered_json fileRequest;
    fileRequest["md5"] = sums.MD5;
    fileRequest["sha256"] = sums.SHA256;
    fileRequest["size"] = size;
    fileRequest["type"] = type;
    nlohmann::ordered_json body;
    body["projectId"] = projectId;
    body["storage"] = "oss";
    // The service takes a list of files; this asks for one, so one ticket is expected back.
    body["fileReqs"] = nlohmann::ordered_json::array({fileRequest});
    std::vector<uploadToken> tickets;
    TRY(client.request(ctx, "POST", "/fs/token", body, tickets));

    // The ticket must repeat the MD5 that was sent, which ties it to these bytes. Tickets after
    // the first are ignored.
    if (tickets.empty() || tickets.front().Key.empty() || tickets.front().MD5 != sums.MD5) return base::fail("上传凭证无效");
    auto target = base::parseUrl(tickets.front().PutURL);
    // Checked before any of the blob is sent: the address must be HTTPS with a host name and carry
    // no user name.
    if (!target || target->scheme != "https" || target->hostname().empty() || target->hasUser) {
        return base::fail("上传服务必须使用 HTTPS");
    }
    return tickets.front();
}

// Why a PUT did not store its blob, and whether sending it again may help.
struct putFailure {
    base::Error error;
    // Set for failures that another try may cure; sendBlob gives up at once on the others.
    bool transient = false;
    std::optional<std::chrono::milliseconds> serverWait{};  // the answer's Retry-After
};

// One PUT of the blob to the ticket's address; nothing when the blob is stored (or was already).
std::optional<putFailure> putBlob(const Client& client, const base::Context& ctx, const uploadToken& ticket, const blobDigests& sums,
                                  std::string_view type, const base::http::Body& body) {
    base::http::Request put;
    put.method = "PUT";
    put.url = ticket.PutURL;
    // A content type in the ticket takes precedence over the caller's. The overwrite header makes
    // the storage refuse an existing key, which the 409 case below relies on.
    put.headers = {
        {"Content-MD5", sums.MD5},
        {"Content-Type", ticket.Type.empty() ? std::string(type) : ticket.Type},
        {"Cache-Control", "private, max-age=31536000, immutable"},
        {"x-oss-forbid-overwrite", "true"},
    };
    put.body = body;
    auto answer = client.HTTP.withStallLimit(client.Blobs.StallLimit).send(ctx, put, errorBodyLimit);
    // Without an answer there is no status to judge by, so the transport error itself decides
    // about another try.
    if (!answer) return putFailure{base::Error::wrap("文件上传失败：", answer.error()), transientTransport(answer.error())};
    if (answer->status >= 200 && answer->status <= 299) return std::nullopt;
    // The object is already there, for instance from an earlier try whose answer was lost, so this
    // counts as stored.
    if (answer->status == 409 && answer->body.find("FileAlreadyExists") != std::string::npos) return std::nullopt;
    return putFailure{base::Error(fmt::format("文件上传失败（{}）", answer->status)), transientStatus(answer->status),
                      retryAfter(answer->header("Retry-After"))};
}

}  // namespace

// Gets a ticket, then PUTs until the blob is stored, a failure is final or the retries are used
// up. Returns the blob's address under FSURL, built from the key of the ticket used last.
base::Result<std::string> Client::sendBlob(const base::Context& ctx, std::string_view bytes, const blobDigests& sums, std::string_view type,
                                           const std::function<void(std::int64_t)>& progress, std::string_view projectId,
                                           const std::function<void(int)>& retrying) const {
    TRY_ASSIGN(uploadToken ticket, blobTicket(*this, ctx, bytes.size(), sums, type, projectId));
    // One body for every try: its count never goes back, so the bytes a retry sends again count once.
    const base::http::Body body = progressBody(bytes, progress);
    for (int retry = 1;; ++retry) {
        auto failure = putBlob(*this, ctx, ticket, sums, type, body);
        if (!failure) break;
        // The limit counts retries, not tries: with Retries at 2, the PUT runs up to three times
        // and the third failure is returned.
        if (!failure->transient || retry > Blobs.Retries) return base::fail(failure->error);
        // Told before the wait, with 1 for the first retry.
        if (retrying) retrying(retry);
        // The pause gets the context, and its error ends the upload in place of the PUT's own
        // failure.
        if (auto waited = Blobs.Pause(ctx, retryWait(Blobs, retry, failure->serverWait)); !waited) {
            return base::fail(base::Error::wrap("文件上传失败：", waited.error()));
        }
        // Tested after the wait, because the address may run out during it. The new ticket
        // replaces the old one, key included.
        if (addressExpired(ticket.PutURL, Blobs.WallClock())) {
            TRY_ASSIGN(ticket, blobTicket(*this, ctx, bytes.size(), sums, type, projectId));
        }
    }
    // Goes straight to the caller, past the shared count, so the full size is reported even if the
    // storage answered before reading the whole body. The caller may therefore see the same total
    // twice.
    if (progress) progress(static_cast<std::int64_t>(bytes.size()));
    // The key is escaped because it becomes part of a URL path.
    return FSURL + "/" + base::pathEscape(ticket.Key);
}

}  // namespace tessra
