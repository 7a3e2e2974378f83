#include "update/install.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/windows_text.h"
#include "update/process_win.h"
#include "update/staged.h"

namespace update {

namespace {

// The swap helper, installed beside the program.
constexpr const wchar_t* helperName = L"tessradrop-update.exe";

base::Error systemError(std::string_view what) {
    return base::windows::systemError(what, GetLastError());
}

}  // namespace

base::Result<void> swapAtStart(const Installation& installation, std::string_view running, char**) {
    if (!base::windows::environment(detail::swapFailedVariable).empty()) {
        // Started by the helper after a swap that failed: this run keeps the installed files.
        SetEnvironmentVariableW(detail::swapFailedVariable, nullptr);
        return base::fail(base::Error("上次启动时未能安装更新，下次启动时将再次尝试"));
    }
    if (!swapDue(installation, running)) return {};
    // The helper runs from a copy inside the update's folder, so that it can replace its own installed
    // file too. It learns nothing but this process (to wait for) and the program's path below the root.
    const std::filesystem::path helper = (installation.root / installation.program).parent_path() / helperName;
    const std::filesystem::path copy = detail::updateFolderOf(installation) / detail::swapHelperCopy;
    if (!CopyFileW(helper.c_str(), copy.c_str(), FALSE))
        return base::fail(systemError("无法安装更新：无法准备更新助手"));
    HANDLE self = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
        return base::fail(systemError("无法安装更新：无法启动更新助手"));
    std::wstring commandLine = L"\"" + copy.wstring() + L"\" " +
                               std::to_wstring(reinterpret_cast<std::uintptr_t>(self)) + L" \"" +
                               installation.program.generic_wstring() + L"\"";
    auto started = detail::startProcess(copy, std::move(commandLine), {self});
    CloseHandle(self);
    if (!started) return base::fail(base::Error::wrap("无法安装更新：", started.error()));
    ExitProcess(0);
}

}  // namespace update
