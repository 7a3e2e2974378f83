// Text across the Windows API. The program keeps its texts and paths in UTF-8; Windows is called
// through its wide (UTF-16) functions only, so names outside the system's code page, such as a user
// folder C:\Users\设计师, survive the crossing. Windows only.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base::windows {

// UTF-8 to UTF-16 and back; an invalid sequence becomes U+FFFD.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

// The system's description of a Win32 or Winsock error code with the number, e.g.
// "找不到指定的模块。（错误 126）" on a Chinese system.
std::string errorText(unsigned long code);

// "what：" followed by `errorText(code)`.
Error systemError(std::string_view what, unsigned long code);

// The environment variable `name`, or empty when it is not set.
std::wstring environment(const wchar_t* name);

}  // namespace base::windows
