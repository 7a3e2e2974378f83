// Single blobs to object storage: the upload ticket, the PUT to its presigned address, the progress
// counting reader of the body, content types and the Base58 form of a digest. `uploadBlob` itself is a
// method of `Client` (client.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/http.h"

namespace tessra {

// One ticket of the "/fs/token" answer.
struct uploadToken {
    std::string PutURL{};  // "putObejctUrl" (the service's spelling): presigned object-storage address
    std::string Key{};     // "key": the object's key on the file service
    std::string MD5{};     // "md5": the Base64 MD5 the ticket was issued for
    std::string Type{};    // "type": the content type to send, or empty
};

// The "/fs/token" answer: a JSON array of tickets at the top level. Anything else is a decoding error.
base::Result<void> decodeJSON(const nlohmann::json& j, std::vector<uploadToken>& out);

// A reader over a blob held in memory that counts the bytes taken and reports the count: at the first
// read, then when more than 100 ms have passed since the last report, and at the end of input.
struct progressReader {
    using Clock = std::chrono::steady_clock;

    std::string_view r{};                          // what is left of the blob
    std::int64_t n = 0;                            // bytes read so far
    std::function<void(std::int64_t)> report{};    // receives `n`
    Clock::time_point last{};                      // when `report` was last called (zero at first)

    // Fills `buffer` with the next bytes and returns their count; 0 at the end of input.
    std::size_t Read(std::span<char> buffer);
};

// A request body over `bytes` (which must outlive the request) read through a progressReader. Each
// opening starts a fresh reader; counts already reported are not reported again after a restart, so the
// callback sees a count that never decreases.
base::http::Body progressBody(std::string_view bytes, std::function<void(std::int64_t)> report);

// The content type of a file: by the extension of `path` from the built-in table, else sniffed from the
// first 512 bytes of `bytes` by the WHATWG MIME Sniffing Standard's rules.
std::string contentType(std::string_view path, std::string_view bytes);

// The content type sniffed from the first 512 bytes alone ("application/octet-stream" when nothing
// matches).
std::string sniffContentType(std::string_view bytes);

// Base58 with the Bitcoin alphabet: the bytes as one big-endian number, one "1" per leading zero byte.
std::string Base58(std::string_view bytes);

// The checksums sent with a blob: MD5 in standard Base64 and SHA-256 in Base58. The context is looked
// at between pieces of 256 KiB: a cancelled one ends the computing with its error.
struct blobDigests {
    std::string MD5;
    std::string SHA256;
};
base::Result<blobDigests> digests(const base::Context& ctx, std::string_view bytes);

// One of the two checksums, in its form above: they can be computed on two threads at once.
enum class digestKind { md5, sha256 };
base::Result<std::string> digest(const base::Context& ctx, std::string_view bytes, digestKind kind);

}  // namespace tessra
