#include <dlfcn.h>

#include "base/shared_library.h"

namespace base {

Result<SharedLibrary> SharedLibrary::open(std::initializer_list<const char*> files, std::string_view what) {
    std::string reasons;
    for (const char* file : files) {
        // RTLD_LOCAL: the library's symbols resolve nothing else of the process.
        if (void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL)) return SharedLibrary(handle, what, file);
        if (!reasons.empty()) reasons += "；";
        reasons += dlerror();
    }
    return fail("无法加载 " + std::string(what) + "（" + reasons + "），请确认已安装该库");
}

void* SharedLibrary::address(const char* name) const {
    // dlsym also searches the libraries that this one loaded.
    return dlsym(handle_, name);
}

}  // namespace base
