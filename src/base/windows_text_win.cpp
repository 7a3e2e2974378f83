/*
 * Converts text between UTF-8 and UTF-16 and builds error messages and environment lookups on top
 * of that. Both conversions call the system twice, first for the needed length and then to fill a
 * string of that size.
 */
#include <windows.h>

#include "base/windows_text.h"

namespace base::windows {

std::wstring wide(std::string_view utf8) {
    // The system call treats a length of 0 as an error, so empty text is answered here. With an
    // explicit length, no terminating zero is counted or written.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    std::wstring out(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), static_cast<int>(out.size()));
    return out;
}

std::string utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    std::string out(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)),
                    '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    return out;
}

std::string errorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // Language 0: the user's own language, falling back to English.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When no message is found the buffer stays null and the result is just the number in its
    // brackets.
    std::wstring_view message(buffer, buffer != nullptr ? n : 0);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.remove_suffix(1);
    // The view points into the system's buffer, so it has to be converted before LocalFree.
    std::string text = utf8(message);
    LocalFree(buffer);
    return text + "（错误 " + std::to_string(code) + "）";
}

Error systemError(std::string_view what, unsigned long code) { return Error(std::string(what) + "：" + errorText(code)); }

std::wstring environment(const wchar_t* name) {
    std::wstring value(64, L'\0');
    for (;;) {
        DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        // An unset variable and one set to an empty value both end here.
        if (n == 0) return {};
        // On success n leaves out the terminating zero: a 100-character value first returns 101,
        // then 100 on the retry. Looping also covers a value that grows between calls.
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // n counts the terminating zero when the buffer was too small
    }
}

}  // namespace base::windows
