/*
 * Serves libzip a source that lives in two strings: reads come from the last committed archive,
 * while a write session fills a second string that replaces it on commit. Every command reaches
 * the one static callback, whose state pointer is the zipOutput itself. Reading and writing keep
 * separate offsets, so a session does not disturb what is being read until it commits.
 */
#include "tessra/zip_output.h"

#include <algorithm>
#include <cstring>

namespace tessra {

zip_source_t* zipOutput::source(zip_error_t* error) { return zip_source_function_create(&zipOutput::callback, this, error); }

zip_int64_t zipOutput::callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* self = static_cast<zipOutput*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN: self->readAt_ = 0; return 0;
        case ZIP_SOURCE_READ: {
            // Clamped to what is left: with 100 committed bytes and readAt_ at 96, a request for 8
            // copies 4, and the next returns 0, which libzip takes as the end.
            std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), self->committed_.size() - self->readAt_);
            std::memcpy(data, self->committed_.data() + self->readAt_, n);
            self->readAt_ += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error_);
            if (st == nullptr) return -1;
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE;
            st->size = self->committed_.size();
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_SEEK: {
            zip_int64_t at = zip_source_seek_compute_offset(self->readAt_, self->committed_.size(), data, length, &self->error_);
            if (at < 0) return -1;
            self->readAt_ = static_cast<std::size_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(self->readAt_);
        case ZIP_SOURCE_BEGIN_WRITE:
            self->writing_.clear();
            self->writing_.reserve(self->expected_);
            self->writeAt_ = 0;
            return 0;
        case ZIP_SOURCE_WRITE: {
            std::size_t n = static_cast<std::size_t>(length);
            // Grows only past the end, because libzip seeks back to fill in headers: at size 100,
            // writing 10 bytes at 30 keeps 100, while writing them at 96 makes 106.
            if (self->writeAt_ + n > self->writing_.size()) self->writing_.resize(self->writeAt_ + n);
            std::memcpy(self->writing_.data() + self->writeAt_, data, n);
            self->writeAt_ += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            zip_int64_t at = zip_source_seek_compute_offset(self->writeAt_, self->writing_.size(), data, length, &self->error_);
            if (at < 0) return -1;
            self->writeAt_ = static_cast<std::size_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(self->writeAt_);
        case ZIP_SOURCE_COMMIT_WRITE:
            self->committed_ = std::move(self->writing_);
            self->writing_ = std::string();
            return 0;
        // Only the session's bytes go; committed_ stays as the last commit left it.
        case ZIP_SOURCE_ROLLBACK_WRITE: self->writing_ = std::string(); return 0;
        case ZIP_SOURCE_REMOVE:
            self->committed_ = std::string();
            self->writing_ = std::string();
            return 0;
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error_, data, length);
        case ZIP_SOURCE_FREE: return 0;  // the object belongs to its owner
        // Each command promised by this mask needs a case above.
        case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default: zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

}  // namespace tessra
