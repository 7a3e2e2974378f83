/*
 * Carries out the file steps of an install with Win32 calls, reporting failures with the last
 * error code and the file's name. File contents are flushed before the handle closes and the
 * replacing move is written through, which is why the folder step has nothing left to do.
 */
#include "update/files.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "base/windows_text.h"

namespace update::detail {

namespace {

base::Error systemError(const std::string& what, const std::filesystem::path& path) {
    return base::windows::systemError(what + " " + base::windows::utf8(path.filename().wstring()), GetLastError());
}

}  // namespace

// The unnamed flag is unused, as Windows files have no executable mode bit.
base::Result<void> writeDurable(const std::filesystem::path& path, std::string_view bytes, bool) {
    // A share mode of 0 keeps others from opening the file while it is being written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return base::fail(systemError("无法写入更新文件", path));
    struct closer {
        HANDLE h;
        ~closer() { CloseHandle(h); }
    } guard{file};
    for (std::size_t done = 0; done < bytes.size();) {
        // `WriteFile` takes a 32-bit length, so the bytes go in pieces of at most 1 MiB: 2.5 MiB
        // takes 1, 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return base::fail(systemError("无法写入更新文件", path));
        done += written;
    }
    if (!FlushFileBuffers(file)) return base::fail(systemError("无法写入更新文件", path));
    return {};
}

base::Result<void> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A replacing rename within one NTFS volume is a single step. A file still held (the image of a
    // program that has just ended, a scanner reading the new file) is given two seconds.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
        const DWORD why = GetLastError();
        // Other errors fail at once. Attempts 0 to 19 each wait 100 ms, so the 21st try is the
        // last.
        if ((why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION) || attempt == 20) {
            // `systemError` reads the last error, so the move's own code is put back first.
            SetLastError(why);
            return base::fail(systemError("无法替换", to));
        }
        Sleep(100);
    }
}

void syncFolder(const std::filesystem::path&) {}  // MOVEFILE_WRITE_THROUGH made the renames durable

std::filesystem::path currentExecutable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut, so the buffer doubles: 260,
        // 520, 1040.
        if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace update::detail
