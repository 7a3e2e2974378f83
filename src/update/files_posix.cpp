/*
 * Carries out the file steps of an install with POSIX calls, reporting failures with the `errno`
 * text. Durability depends on the order: the new file is written and flushed, renamed over the old
 * one, and then the folder holding the name is flushed.
 */
#include "update/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace update::detail {

namespace {

// Call it straight after the failing call, before anything else can change `errno`.
base::Error systemError(const std::string& what) { return base::Error(what + "：" + std::strerror(errno)); }

}  // namespace

base::Result<void> writeDurable(const std::filesystem::path& path, std::string_view bytes, bool executable) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
    if (fd < 0) return base::fail(systemError("无法写入更新文件 " + path.filename().string()));
    // Closes the descriptor on every return, after the error text has been built.
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } guard{fd};
    // A write may take fewer bytes than asked: after 4 of 10, the next starts at offset 4 with 6
    // left.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::fail(systemError("无法写入更新文件 " + path.filename().string()));
        done += static_cast<std::size_t>(n);
    }
    // The umask narrows the mode given to `open`, and an existing file keeps its own, so the mode
    // is set again here, before the flush.
    if (::fchmod(fd, executable ? 0755 : 0644) != 0 || ::fsync(fd) != 0)
        return base::fail(systemError("无法写入更新文件 " + path.filename().string()));
    return {};
}

base::Result<void> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename(2) replaces the target atomically, also while the running program maps it.
    if (::rename(from.c_str(), to.c_str()) != 0) return base::fail(systemError("无法替换 " + to.filename().string()));
    return {};
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::filesystem::path currentExecutable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty path.
    return ec ? std::filesystem::path() : exe;
}

}  // namespace update::detail
