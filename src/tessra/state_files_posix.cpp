/*
 * Finds the configuration folder, creates it, and reads and replaces the state file through POSIX
 * calls. A save fills a temporary file in the target's own folder, flushes and closes it, and only
 * then renames it over the target, so whoever opens the path gets the old content or the new, not
 * half of either. Descriptors and temporary names are released by destructors, which lets each
 * step return at its first error.
 */
#include "tessra/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tessra::detail {

namespace fs = std::filesystem;

namespace {

// Reads errno when called, so it has to follow the failing call before anything else can change
// errno.
base::Error systemError(const std::string& what) { return base::Error(what + "：" + std::strerror(errno)); }

}  // namespace

// XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
base::Result<fs::path> userConfigDir() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        fs::path p(xdg);
        if (!p.is_absolute()) return base::fail("XDG_CONFIG_HOME 不是绝对路径");
        return p;
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) return base::fail("无法确定用户配置文件夹：HOME 未设置");
    return fs::path(home) / ".config";
}

base::Result<void> makePrivateFolders(const fs::path& dir) {
    if (dir.empty()) return {};
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        errno = ENOTDIR;
        return base::fail(systemError("无法创建设置文件夹"));
    }
    // Parents come first: for "a/b" this call handles "a", which has no parent and ends the
    // recursion. The root is its own parent, hence the second test.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto r = makePrivateFolders(dir.parent_path()); !r) return r;
    }
    // EEXIST is accepted because another process may create the folder between the stat above and
    // this call.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return base::fail(systemError("无法创建设置文件夹"));
    return {};
}

namespace {

// Removes the temporary file on every way out; after the rename there is nothing to remove.
struct TempFile {
    std::string path;
    int fd = -1;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

base::Result<void> writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::fail(systemError("无法写入设置文件"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

base::Result<std::optional<std::string>> readFileIfExists(const fs::path& path) {
    // Not blocking: opening a pipe for reading would otherwise wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return base::fail(systemError("无法读取设置文件"));
    }
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } closeOnExit{fd};
    // The open descriptor is examined, not the path, so the check holds for the very file that is
    // read below.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return base::fail(systemError("无法读取设置文件"));
    if (!S_ISREG(st.st_mode)) return base::fail("无法读取设置文件：不是普通文件");
    std::string text;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::fail(systemError("无法读取设置文件"));
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > maxStateFileSize) return base::fail("无法读取设置文件：文件过大");
    }
    return std::optional<std::string>(std::move(text));
}

void removeTemporaries(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(".state-")) ::unlink(it->path().c_str());
    }
}

base::Result<void> replaceFile(const fs::path& path, const std::string& bytes) {
    fs::path dir = path.parent_path();
    TempFile tmp;
    tmp.path = ((dir.empty() ? fs::path(".") : dir) / ".state-XXXXXX").string();
    // mkstemp writes the chosen name over the X's in place; the rename and the destructor both use
    // that name.
    tmp.fd = ::mkstemp(tmp.path.data());
    if (tmp.fd < 0) {
        // No file was created, so the destructor must find no name to unlink.
        tmp.path.clear();
        return base::fail(systemError("无法创建临时文件"));
    }

    std::optional<base::Error> err;
    if (::fchmod(tmp.fd, 0600) != 0) err = systemError("无法设置临时文件权限");
    if (!err) {
        if (auto r = writeAll(tmp.fd, bytes); !r) err = r.error();
    }
    // The bytes must be on storage before the rename; otherwise a crash could leave the new name
    // on incomplete content.
    if (!err && ::fsync(tmp.fd) != 0) err = systemError("无法写入设置文件");
    int closed = ::close(tmp.fd);
    // Keeps the destructor from closing a descriptor number that another thread may have been
    // given since.
    tmp.fd = -1;
    if (!err && closed != 0) err = systemError("无法写入设置文件");
    if (err) return base::fail(*err);

    if (::rename(tmp.path.c_str(), path.c_str()) != 0) return base::fail(systemError("无法替换设置文件"));
    return {};
}

}  // namespace tessra::detail
