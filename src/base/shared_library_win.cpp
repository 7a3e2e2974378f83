#include <windows.h>

#include "base/shared_library.h"
#include "base/windows_text.h"

namespace base {
namespace {

// While it lives, a library that is missing or broken gives an error code instead of the system's
// message box: the caller reports the failure in its own words.
struct quietErrors {
    DWORD previous = 0;
    quietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous); }
    ~quietErrors() { SetThreadErrorMode(previous, nullptr); }
};

}  // namespace

Result<SharedLibrary> SharedLibrary::open(std::initializer_list<const char*> files, std::string_view what) {
    quietErrors quiet;
    std::string reasons;
    for (const char* file : files) {
        // Only the program's folder and the system folders are searched, never the current folder or
        // PATH, where anyone could plant a library of the same name.
        if (HMODULE module = LoadLibraryExW(windows::wide(file).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
            return SharedLibrary(module, what, file);
        const DWORD code = GetLastError();
        if (!reasons.empty()) reasons += "；";
        reasons += std::string(file) + "：" + windows::errorText(code);
    }
    return fail("无法加载 " + std::string(what) + "（" + reasons + "），请确认已安装该库");
}

void* SharedLibrary::address(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace base
