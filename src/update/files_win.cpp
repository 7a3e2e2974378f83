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

base::Result<void> writeDurable(const std::filesystem::path& path, std::string_view bytes, bool) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return base::fail(systemError("无法写入更新文件", path));
    struct closer {
        HANDLE h;
        ~closer() { CloseHandle(h); }
    } guard{file};
    for (std::size_t done = 0; done < bytes.size();) {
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
    // A replacing rename within one NTFS volume is a single step.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD why = GetLastError();
    if (why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION)
        return base::fail(systemError("无法替换", to));
    // The running program and its libraries are open without delete sharing for replacement, but they
    // may be renamed: the old file steps aside and the new one takes its name.
    std::filesystem::path aside = to;
    aside += L".tessradrop-old";
    for (int n = 1; GetFileAttributesW(aside.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(aside.c_str()); ++n) {
        aside = to;
        aside += L".tessradrop-old" + std::to_wstring(n);
    }
    if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
        return base::fail(systemError("无法替换", to));
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD failed = GetLastError();
        MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        SetLastError(failed);
        return base::fail(systemError("无法替换", to));
    }
    return {};
}

void syncFolder(const std::filesystem::path&) {}  // MOVEFILE_WRITE_THROUGH made the renames durable

base::Result<void> startProgram(const std::filesystem::path& program, char**) {
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return base::fail(systemError("无法启动更新后的程序", program));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ExitProcess(0);
}

std::filesystem::path currentExecutable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace update::detail
