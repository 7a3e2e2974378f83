// A shared library opened while the program runs, at the first use of what it offers, instead of by
// the loader at start: the window's start-up does not pay for libraries that only a request or a
// sign-in needs. A library once opened stays loaded until the process ends.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

class SharedLibrary {
public:
    // Opens the first of `files` that loads. `what` names the library in errors.
    static Result<SharedLibrary> open(std::initializer_list<const char*> files, std::string_view what);

    // Points `function` at the function `name` of the library (or of a library it loaded itself);
    // false when there is none. `F` is the function's own type, from its declaration in the header.
    template <class F>
    bool bind(F*& function, const char* name) const {
        function = reinterpret_cast<F*>(address(name));
        return function != nullptr;
    }

    // The error for a function that `bind` did not find.
    Error missing(const char* name) const {
        return Error("无法使用 " + what_ + "：" + file_ + " 中没有函数 " + name + "，该库的版本可能过旧");
    }

private:
    SharedLibrary(void* handle, std::string_view what, const char* file) : handle_(handle), what_(what), file_(file) {}
    void* address(const char* name) const;

    void* handle_;
    std::string what_;
    std::string file_;
};

}  // namespace base
