// A ZIP archive written by libzip straight into one string: the archive that is sent is the one libzip
// wrote, never copied out of a buffer of libzip's own.
#pragma once

#include <zip.h>

#include <cstddef>
#include <string>

namespace tessra {

class zipOutput {
public:
    // `expected` is the archive's likely greatest size: reserved at once, so that the string does not
    // move while it grows (room that is never written costs address space, not memory).
    explicit zipOutput(std::size_t expected) : expected_(expected) { zip_error_init(&error_); }
    ~zipOutput() { zip_error_fini(&error_); }
    zipOutput(const zipOutput&) = delete;
    zipOutput& operator=(const zipOutput&) = delete;

    // A source to open the (empty) archive from; the archive writes back into it when closed. This
    // object must outlive the source.
    zip_source_t* source(zip_error_t* error);
    // The archive as committed by a successful close.
    std::string take() { return std::move(committed_); }

private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd);

    std::size_t expected_;
    std::string committed_;    // the archive as it stands, read through the source
    std::size_t readAt_ = 0;
    std::string writing_;      // the archive being written
    std::size_t writeAt_ = 0;
    zip_error_t error_;
};

}  // namespace tessra
