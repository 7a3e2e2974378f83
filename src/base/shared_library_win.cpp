#include <windows.h>

#include "base/shared_library.h"

namespace base {

Result<SharedLibrary> SharedLibrary::open(std::initializer_list<const char*> files, std::string_view what) {
    std::string reasons;
    for (const char* file : files) {
        // Only the program's folder and the system folders are searched, never the current folder.
        if (HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
            return SharedLibrary(module, what, file);
        if (!reasons.empty()) reasons += "；";
        reasons += std::string(file) + "：错误 " + std::to_string(GetLastError());
    }
    return fail("无法加载 " + std::string(what) + "（" + reasons + "），请确认已安装该库");
}

void* SharedLibrary::address(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace base
