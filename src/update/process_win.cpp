/*
 * Starts a process that inherits an explicit list of handles: the caller's plus the usable
 * standard ones. The list goes to CreateProcessW as a thread attribute, which is why the extended
 * startup structure is used.
 */
#include "update/process_win.h"

#include <algorithm>

#include "base/windows_text.h"

namespace update::detail {

// `commandLine` is taken by value because CreateProcessW may write into the buffer it is given.
base::Result<void> startProcess(const std::filesystem::path& program, std::wstring commandLine,
                                std::vector<HANDLE> inherit) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    HANDLE* standard[] = {&startup.StartupInfo.hStdInput, &startup.StartupInfo.hStdOutput,
                          &startup.StartupInfo.hStdError};
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
        const HANDLE h = GetStdHandle(which[i]);
        if (h == nullptr || h == INVALID_HANDLE_VALUE ||
            !SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            continue;
        *standard[i] = h;
        // A standard handle may repeat, for instance output and error on one file; it is listed
        // once.
        if (std::find(inherit.begin(), inherit.end(), h) == inherit.end()) inherit.push_back(h);
    }
    SIZE_T size = 0;
    // This call is meant to fail: it only reports the bytes needed in `size`.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> buffer(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
    const bool listed = !inherit.empty() && InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    if (listed) startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    // Without a complete list nothing is started, since inheriting without one would pass on every
    // inheritable handle.
    const bool started =
        (inherit.empty() ||
         (listed && UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                              inherit.size() * sizeof(HANDLE), nullptr, nullptr))) &&
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, !inherit.empty(),
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &process);
    // Read before the cleanup below, which could overwrite the error.
    const DWORD why = GetLastError();
    if (listed) DeleteProcThreadAttributeList(attributes);
    if (!started)
        return base::fail(
            base::windows::systemError("无法启动 " + base::windows::utf8(program.filename().wstring()), why));
    // Closing these handles does not end the new process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace update::detail
