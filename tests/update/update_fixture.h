// Test installations and update packages: an installation whose program is a small script that prints
// its version, and ZIP packages built in memory.
#pragma once

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace testsupport {

// A ZIP archive of `files` (path below the installation root → bytes).
inline std::string zipOf(const std::map<std::string, std::string>& files) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : files) {
        zip_source_t* entry = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        zip_file_add(archive, name.c_str(), entry, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    std::string out;
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
        out.resize(st.size);
        zip_source_read(buffer, out.data(), st.size);
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

// The files of a release `version`: the program (a script that prints the version), a data file beside
// it and one below share/.
inline std::map<std::string, std::string> releaseFiles(const std::string& version) {
    return {{"bin/tessradrop", "#!/bin/sh\necho " + version + "\n"},
            {"bin/libdata.txt", "data of " + version + "\n" + std::string(4096, 'x')},
            {"share/tessradrop/notes.txt", "notes of " + version + "\n"}};
}

inline std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeAll(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Installs release `version` into `root` as `cmake --install` lays it out.
inline void installRelease(const std::filesystem::path& root, const std::string& version) {
    for (const auto& [name, bytes] : releaseFiles(version)) writeAll(root / name, bytes);
    std::filesystem::permissions(root / "bin/tessradrop", std::filesystem::perms(0755));
    writeAll(root / "share/tessradrop/release", version + "\n");
}

// What the installed program prints when it runs (empty when it does not run).
inline std::string runProgram(const std::filesystem::path& root) {
    const std::string command = "'" + (root / "bin/tessradrop").string() + "' 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    return out;
}

}  // namespace testsupport
