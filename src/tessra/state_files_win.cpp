// The state file's steps on Windows, through the wide functions only. The folder lies in the user's
// roaming application data, whose permissions already keep other users out; new files inherit them.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "base/windows_text.h"
#include "tessra/state_files.h"

namespace tessra::detail {

namespace fs = std::filesystem;
using base::windows::systemError;

namespace {

constexpr wchar_t temporaryPrefix[] = L".state-";

// Closes the handle on every way out.
struct handle {
    HANDLE h;
    ~handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

fs::path folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path(L"."); }

}  // namespace

base::Result<fs::path> userConfigDir() {
    wchar_t* folder = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    fs::path dir = SUCCEEDED(hr) ? fs::path(folder) : fs::path();
    CoTaskMemFree(folder);
    if (FAILED(hr)) return base::fail(systemError("无法确定用户配置文件夹", static_cast<unsigned long>(hr)));
    return dir;
}

base::Result<void> makePrivateFolders(const fs::path& dir) {
    if (dir.empty()) return {};
    DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
        return base::fail(systemError("无法创建设置文件夹", ERROR_DIRECTORY));
    }
    if (dir.has_relative_path() && dir.parent_path() != dir) TRY(makePrivateFolders(dir.parent_path()));
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return base::fail(systemError("无法创建设置文件夹", GetLastError()));
    return {};
}

base::Result<std::optional<std::string>> readFileIfExists(const fs::path& path) {
    // Others may read, replace or remove the file meanwhile: a save in another process must not fail
    // because this one is reading.
    handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<std::string>();
        // A folder cannot be opened as a file at all.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return base::fail("无法读取设置文件：不是普通文件");
        return base::fail(systemError("无法读取设置文件", code));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return base::fail("无法读取设置文件：不是普通文件");
    const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxStateFileSize) return base::fail("无法读取设置文件：文件过大");
    std::string text;
    char buf[16384];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.h, buf, sizeof buf, &n, nullptr)) return base::fail(systemError("无法读取设置文件", GetLastError()));
        if (n == 0) break;
        text.append(buf, n);
        if (text.size() > maxStateFileSize) return base::fail("无法读取设置文件：文件过大");
    }
    return std::optional<std::string>(std::move(text));
}

void removeTemporaries(const fs::path& dir) {
    const fs::path folder = dir.empty() ? fs::path(L".") : dir;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((folder / (std::wstring(temporaryPrefix) + L"*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder / found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

namespace {

// A new ".state-*" file beside `path`, opened for writing; its name goes to `created`.
base::Result<HANDLE> createTemporary(const fs::path& path, fs::path& created) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0;; ++attempt) {
        const std::wstring name = temporaryPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
        fs::path candidate = folderOf(path) / name;
        HANDLE h = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            created = std::move(candidate);
            return h;
        }
        if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            return base::fail(systemError("无法创建临时文件", GetLastError()));
    }
}

base::Result<void> writeAll(HANDLE h, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr)) return base::fail(systemError("无法写入设置文件", GetLastError()));
        done += n;
    }
    return {};
}

// Renames `from` over `to`, the directory entry written through before the call returns. A reader
// that has the old file open without sharing deletion (a virus scanner, a backup tool) makes the
// rename fail for a moment, so it is tried a few times.
bool moveOver(const fs::path& from, const fs::path& to) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD code = GetLastError();
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == 10) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

base::Result<void> replaceFile(const fs::path& path, const std::string& bytes) {
    fs::path tmp;
    TRY_ASSIGN(HANDLE h, createTemporary(path, tmp));
    std::optional<base::Error> err;
    if (auto r = writeAll(h, bytes); !r) err = r.error();
    if (!err && !FlushFileBuffers(h)) err = systemError("无法写入设置文件", GetLastError());
    if (!CloseHandle(h) && !err) err = systemError("无法写入设置文件", GetLastError());
    if (!err && !moveOver(tmp, path)) err = systemError("无法替换设置文件", GetLastError());
    if (err) {
        DeleteFileW(tmp.c_str());
        return base::fail(*err);
    }
    return {};
}

}  // namespace tessra::detail
