/*
 * Reads ZIP entries straight from a string through libzip. Both public functions open a handle for
 * the one call, read entries whole through readIndex and discard the handle before returning. The
 * handle refers to the string's own bytes, so the archive must stay unchanged until then.
 */
#include "zip_read.h"

#include <zip.h>

namespace devservice {
namespace {

// Opens `archive` for reading; the caller discards the result.
zip_t* openArchive(const std::string& archive) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which still belongs to the string.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* za = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    // A successful open takes over the source; after a failed one it is still ours to free.
    if (!za && source) zip_source_free(source);
    return za;
}

std::optional<std::string> readIndex(zip_t* za, zip_uint64_t index) {
    zip_stat_t st;
    if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    // A short read or an error (-1) differs from the stated size and discards the entry. An empty
    // entry reads 0 of 0 bytes and is returned as an empty string, not as nothing.
    const bool whole = zip_fread(f, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size);
    zip_fclose(f);
    if (!whole) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::string> zipEntry(const std::string& archive, const std::string& name) {
    zip_t* za = openArchive(archive);
    if (!za) return std::nullopt;
    std::optional<std::string> out;
    const zip_int64_t index = zip_name_locate(za, name.c_str(), 0);
    if (index >= 0) out = readIndex(za, static_cast<zip_uint64_t>(index));
    zip_discard(za);
    return out;
}

bool zipEntries(const std::string& archive, const std::function<void(const std::string& name, const std::string& bytes)>& each) {
    zip_t* za = openArchive(archive);
    if (!za) return false;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    // Stops at the first entry that cannot be read; what was already passed to `each` is not taken
    // back.
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
        if (!name) {
            ok = false;
        } else if (std::string(name).ends_with('/')) {
            continue;
        } else if (auto bytes = readIndex(za, static_cast<zip_uint64_t>(i))) {
            each(name, *bytes);
        } else {
            ok = false;
        }
    }
    zip_discard(za);
    return ok;
}

}  // namespace devservice
