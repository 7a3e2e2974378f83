// A private folder for one test under the temporary folder, with a Chinese name so that every path the
// tests pass to the Windows layer leaves the system's code page; removed afterwards.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace windowstest {

class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                (std::wstring(L"tessra-测试-") + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable (wide) for the lifetime of the object and restores the old value.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[32768];
        DWORD n = GetEnvironmentVariableW(name, old, 32768);
        had_ = n > 0 && n < 32768;
        if (had_) old_.assign(old, n);
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

private:
    std::wstring name_, old_;
    bool had_ = false;
};

}  // namespace windowstest
