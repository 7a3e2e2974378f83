// tessradrop-update.exe, the swap helper on Windows. The program that finds a staged update copies the
// helper into the installation's update folder and starts it from there as
//     swap.exe <handle of the program's process> "<the program's path below the root, bin/…>"
// then ends. The helper waits for that process to end, swaps the staged files in (each file replaced
// in one step, the program last) and starts the program. It takes the installation from its own
// place, acts only inside it, and refuses any other command line.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/windows_text.h"
#include "update/files.h"
#include "update/install.h"
#include "update/process_win.h"
#include "update/staged.h"

namespace {

namespace fs = std::filesystem;

struct request {
    HANDLE program;  // the process to wait for
    update::Installation installation;
};

std::optional<std::uintptr_t> handleValue(std::wstring_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uintptr_t value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<std::uintptr_t>(c - L'0');
    }
    return value;
}

std::optional<request> readRequest() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return std::nullopt;
    struct freer {
        LPWSTR* p;
        ~freer() { LocalFree(p); }
    } guard{argv};
    if (argc != 3) return std::nullopt;
    const auto handle = handleValue(argv[1]);
    const std::string program = base::windows::utf8(argv[2]);
    if (!handle || !update::detail::plainEntry(program) || !program.starts_with("bin/") ||
        program.find('/', 4) != std::string::npos)
        return std::nullopt;
    // This copy runs from "<root>/.tessradrop-update/", and the program is that installation's.
    const fs::path self = update::detail::currentExecutable();
    if (self.parent_path().filename() != update::detail::updateFolder) return std::nullopt;
    const fs::path root = self.parent_path().parent_path();
    auto installation = update::findInstallation(root / fs::path(program));
    std::error_code ec;
    if (!installation || !fs::equivalent(installation->root, root, ec) ||
        installation->program.generic_string() != program)
        return std::nullopt;
    return request{reinterpret_cast<HANDLE>(*handle), std::move(*installation)};
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const auto asked = readRequest();
    if (!asked) return 2;
    if (GetProcessId(asked->program) == 0 || WaitForSingleObject(asked->program, INFINITE) != WAIT_OBJECT_0) return 2;
    CloseHandle(asked->program);
    const bool swapped = static_cast<bool>(update::swapStaged(asked->installation));
    if (!swapped) SetEnvironmentVariableW(update::detail::swapFailedVariable, L"1");
    const fs::path program = asked->installation.root / asked->installation.program;
    if (!update::detail::startProcess(program, L"\"" + program.wstring() + L"\"")) return 1;
    return swapped ? 0 : 1;
}
