// The entries of a ZIP archive held in memory, in their order in the archive.
#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace testsupport {

struct zipEntry {
    std::string name;
    std::string bytes;
    int method = 0;          // compression method
    std::uint64_t compressedSize = 0;
    std::time_t mtime = 0;   // as libzip reads the DOS date and time: local time
};

inline std::vector<zipEntry> zipEntries(const std::string& archive) {
    std::vector<zipEntry> out;
    zip_error_t error;
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    if (za == nullptr) {
        if (src) zip_source_free(src);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        zipEntry e{st.name, std::string(st.size, '\0'), st.comp_method, st.comp_size, st.mtime};
        if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
            zip_fread(f, e.bytes.data(), st.size);
            zip_fclose(f);
        }
        out.push_back(std::move(e));
    }
    zip_close(za);
    return out;
}

}  // namespace testsupport
