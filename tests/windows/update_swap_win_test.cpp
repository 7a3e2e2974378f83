// The update swap on Windows in a test installation whose program is a real program of each version
// (tests/update/probe_program.cpp) with the swap helper beside it: a start hands the swap to the
// helper, which swaps once the program has ended and starts the new version; a swap ended at every
// step and at random moments leaves a program that runs, and the next start completes it; the helper
// refuses any other command line; a swap that cannot finish starts the old program, which does not
// hand over again until the next start.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "base/windows_text.h"
#include "swap_child.h"
#include "temp_folder.h"
#include "update/install.h"
#include "update/staged.h"

namespace {

namespace fs = std::filesystem;

const fs::path programName = L"bin/tessradrop.exe";

// The file in one read (a stream iterator reads in small pieces, slow for a program under Wine).
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::string bytes(in.is_open() ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A release: the program of that version, the swap helper, a data file beside them and one below share/.
const std::map<std::string, std::string>& release(const std::string& version) {
    static std::map<std::string, std::map<std::string, std::string>> releases;
    auto [it, made] = releases.try_emplace(version);
    if (made)
        it->second = {
            {"bin/tessradrop.exe", contentOf(version == "0.1.0" ? TESSRA_UPDATE_PROBE_OLD : TESSRA_UPDATE_PROBE_NEW)},
            {"bin/tessradrop-update.exe", contentOf(TESSRA_SWAP_HELPER)},
            {"bin/data.txt", "data of " + version + "\n" + std::string(4096, 'x')},
            {"share/tessradrop/notes.txt", "notes of " + version + "\n"}};
    return it->second;
}

update::Installation installationIn(const fs::path& root) {
    return {root, programName};
}

// Release 0.1.0 installed in `root`, and 0.2.0 staged as staging leaves it (the program last).
void prepare(const fs::path& root) {
    fs::remove_all(root);
    for (const auto& [name, bytes] : release("0.1.0")) writeFile(root / name, bytes);
    writeFile(root / "share/tessradrop/release", "0.1.0\n");
    const fs::path staged = update::detail::updateFolderOf(installationIn(root)) / "staged";
    update::detail::Manifest manifest{"0.2.0", {}};
    for (const auto& [name, bytes] : release("0.2.0")) {
        writeFile(staged / "files" / name, bytes);
        if (name != programName.generic_string()) manifest.files.push_back(name);
    }
    manifest.files.push_back(programName.generic_string());
    ASSERT_TRUE(update::detail::writeManifest(staged, manifest));
}

struct ran {
    std::string output;  // standard output, of the program and of those it started, without "\r"
    DWORD exitCode = 0;
};

// Runs `program` with `arguments` and reads its standard output until every process holding it ended.
ran run(const fs::path& program, const std::wstring& arguments = L"") {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return {};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(writeEnd);
    ran result;
    if (started) {
        char buffer[256];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
            for (DWORD i = 0; i < n; ++i)
                if (buffer[i] != '\r') result.output += buffer[i];
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return result;
}

// The swap in a child process, ended after `step` steps (never when 0) or after `delayMs`.
void swapInChild(const fs::path& root, int step, int delayMs = -1) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" --swap-until \"" + root.wstring() + L"\" " + std::to_wstring(step);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    if (delayMs >= 0) {
        Sleep(static_cast<DWORD>(delayMs));
        TerminateProcess(child.hProcess, 9);
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

// Every installed file is a complete file of one of the two releases, and the program runs.
void expectRunnable(const fs::path& root, const std::string& when) {
    const std::string version = run(root / programName, L"--version").output;
    EXPECT_TRUE(version == "0.1.0\n" || version == "0.2.0\n") << when << ": the program printed \"" << version << "\"";
    const auto &before = release("0.1.0"), &after = release("0.2.0");
    for (const auto& [name, bytes] : after) {
        const std::string now = contentOf(root / name);
        EXPECT_TRUE(now == bytes || now == before.at(name)) << when << ": " << name << " is neither release";
    }
}

// A start hands the swap to the helper, which completes it and starts the new version.
void expectCompletedByAStart(const fs::path& root, const std::string& when) {
    EXPECT_EQ(run(root / programName).output, "0.2.0\n") << when;
    for (const auto& [name, bytes] : release("0.2.0")) EXPECT_EQ(contentOf(root / name), bytes) << when << ": " << name;
    EXPECT_FALSE(update::stagedVersion(installationIn(root))) << when;
    EXPECT_FALSE(fs::exists(update::detail::updateFolderOf(installationIn(root)) / "staged")) << when;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_EQ(entry.path().wstring().find(L".tessradrop-new"), std::wstring::npos) << when;
}

TEST(UpdateSwapWin, AStartHandsTheSwapToTheHelperAndTheNewVersionRuns) {
    windowstest::TempFolder dir;
    const fs::path root = dir.path() / L"应用";
    prepare(root);
    EXPECT_EQ(run(root / programName, L"--version").output, "0.1.0\n");
    expectCompletedByAStart(root, "the first start");
    EXPECT_EQ(run(root / programName).output, "0.2.0\n");
}

TEST(UpdateSwapWin, KilledAtEveryStepLeavesARunnableInstallation) {
    windowstest::TempFolder dir;
    const fs::path root = dir.path() / L"应用";
    prepare(root);
    int steps = 0;
    ASSERT_TRUE(update::swapStaged(installationIn(root), [&] { ++steps; }));
    ASSERT_GT(steps, 3);
    for (int step = 1; step <= steps; ++step) {
        prepare(root);
        swapInChild(root, step);
        const std::string when = "killed after step " + std::to_string(step);
        expectRunnable(root, when);
        expectCompletedByAStart(root, when);
    }
}

TEST(UpdateSwapWin, KilledAtRandomMomentsLeavesARunnableInstallation) {
    windowstest::TempFolder dir;
    const fs::path root = dir.path() / L"应用";
    // A whole swap in a child (its start included) sets the range of the moments.
    prepare(root);
    const ULONGLONG started = GetTickCount64();
    swapInChild(root, 0);
    const int whole = static_cast<int>(GetTickCount64() - started) + 1;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, whole);
    for (int i = 0; i < 16; ++i) {
        prepare(root);
        const int ms = delay(random);
        swapInChild(root, 0, ms);
        const std::string when = "killed after " + std::to_string(ms) + " ms of " + std::to_string(whole);
        expectRunnable(root, when);
        expectCompletedByAStart(root, when);
    }
}

TEST(UpdateSwapWin, TheHelperActsOnlyOnItsOwnInstallation) {
    windowstest::TempFolder dir;
    const fs::path root = dir.path() / L"应用";
    prepare(root);
    const fs::path helper = update::detail::updateFolderOf(installationIn(root)) / update::detail::swapHelperCopy;
    fs::copy_file(TESSRA_SWAP_HELPER, helper);
    const fs::path elsewhere = dir.path() / L"别处" / L"swap.exe";
    fs::create_directories(elsewhere.parent_path());
    fs::copy_file(TESSRA_SWAP_HELPER, elsewhere);
    // A process that has ended, its handle inherited by the helpers started below.
    PROCESS_INFORMATION probe{};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + (root / programName).wstring() + L"\" --version";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &probe));
    WaitForSingleObject(probe.hProcess, INFINITE);
    ASSERT_TRUE(SetHandleInformation(probe.hProcess, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
    const std::wstring handle = std::to_wstring(reinterpret_cast<std::uintptr_t>(probe.hProcess));
    const struct {
        fs::path helper;
        std::wstring arguments;
    } refused[] = {
        {helper, L""},
        {helper, handle},
        {helper, L"abc \"bin/tessradrop.exe\""},
        {helper, L"999999 \"bin/tessradrop.exe\""},  // not a handle of this helper
        {helper, handle + L" \"../tessradrop.exe\""},
        {helper, handle + L" \"bin/../../别处/swap.exe\""},
        {helper, handle + L" \"C:/windows/system32/cmd.exe\""},
        {helper, handle + L" \"bin\\tessradrop.exe\""},
        {helper, handle + L" \"share/tessradrop/release\""},
        {helper, handle + L" \"bin/tessradrop.exe\" more"},
        {elsewhere, handle + L" \"bin/tessradrop.exe\""},  // not in an installation's update folder
    };
    for (const auto& c : refused) {
        const ran r = run(c.helper, c.arguments);
        const std::string when = base::windows::utf8(c.helper.parent_path().filename().wstring() + L" " + c.arguments);
        EXPECT_EQ(r.exitCode, 2u) << when;
        EXPECT_EQ(r.output, "") << when;
        EXPECT_EQ(update::stagedVersion(installationIn(root)), "0.2.0") << when;
        EXPECT_EQ(contentOf(root / programName), release("0.1.0").at("bin/tessradrop.exe")) << when;
    }
    // The same helper with its own installation's program swaps and starts the new version.
    const ran swapped = run(helper, handle + L" \"bin/tessradrop.exe\"");
    EXPECT_EQ(swapped.exitCode, 0u);
    EXPECT_EQ(swapped.output, "0.2.0\n");
    EXPECT_FALSE(update::stagedVersion(installationIn(root)));
    CloseHandle(probe.hThread);
    CloseHandle(probe.hProcess);
}

TEST(UpdateSwapWin, ASwapThatCannotFinishStartsTheOldProgramOnce) {
    windowstest::TempFolder dir;
    const fs::path root = dir.path() / L"应用";
    prepare(root);
    HANDLE held =
        CreateFileW((root / "bin/data.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run(root / programName).output, "0.1.0\n");  // the helper could not replace the held file
    CloseHandle(held);
    expectRunnable(root, "a held file");
    EXPECT_EQ(update::stagedVersion(installationIn(root)), "0.2.0");
    expectCompletedByAStart(root, "the start after");
}

}  // namespace

int windowstest::swapUntil() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4) return 2;
    const fs::path root = argv[2];
    const int until = _wtoi(argv[3]);
    LocalFree(argv);
    int step = 0;
    const auto swapped = update::swapStaged(installationIn(root), [&] {
        if (++step == until) TerminateProcess(GetCurrentProcess(), 9);
    });
    return swapped ? 0 : 1;
}
