#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "base/windows_text.h"
#include "main/console.h"

namespace app {
namespace {

// The console's code page before the program changed it; the console belongs to the shell, which
// gets its own back when the program ends.
UINT shellCodePage = 0;

bool leadsNowhere(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE;
}

}  // namespace

std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(base::windows::utf8(wide[i]));
    LocalFree(wide);
    return args;
}

void attachParentConsole() {
    const bool out = leadsNowhere(STD_OUTPUT_HANDLE), err = leadsNowhere(STD_ERROR_HANDLE);
    if (!out && !err) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from Explorer: there is nowhere to print
    shellCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    std::atexit([] { SetConsoleOutputCP(shellCodePage); });
    if (out) (void)std::freopen("CONOUT$", "w", stdout);
    if (err) (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace app
