// CPU used by the running desktop program while the progress ring plays: signed in to an in-process
// devservice on the developer-mode port with a writable project chosen, one preview on preview-sim at
// the first preview port, the upload button clicked with xdotool, and the batch held at its first
// request (the project's space check answers only after a minute), so that the ring animates for the
// whole span; the program's processor time read from /proc over that span. Needs an X display and
// xdotool (run it under tests/support/with_display.sh; at 2×, QT_SCALE_FACTOR=2 on a screen of
// TESSRA_SCREEN=1600x1400x24); exits 77 without them.
//   ring_cpu_bench path/to/tessradrop path/to/seed.json [seconds, default 10]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "devservice.h"
#include "preview_sim.h"
#include "designer_state.h"
#include "process_cpu.h"

using namespace benchproc;
using namespace std::chrono_literals;

namespace {

constexpr const char* writableProject = "3f2b8c1e-5a7d-4e9f-8b6c-2d1a0e9f8c7b";  // "官网改版" of the seed
constexpr const char* spaceCheck = "/project/check-project-size";

// The first line a shell command prints, or "".
std::string firstLine(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    std::string s = got ? line : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

bool batchStarted(const devservice::Service& service) {
    for (const auto& r : service.requests())
        if (r.path == spaceCheck) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ring_cpu_bench path/to/tessradrop path/to/seed.json [seconds]\n");
        return 2;
    }
    if (!std::getenv("DISPLAY") || firstLine("command -v xdotool").empty()) {
        std::fprintf(stderr, "ring_cpu_bench needs an X display and xdotool (tests/support/with_display.sh)\n");
        return 77;
    }
    const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    char dirTemplate[] = "/tmp/tessradrop-ring-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    setenv("TESSRA_DROP_CONFIG_DIR", dir, 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    devservice::Service service;
    if (auto seeded = service.seedFile(argv[2]); !seeded) {
        std::fprintf(stderr, "seed: %s\n", seeded.error().text().c_str());
        return 1;
    }
    service.addFault({.path = spaceCheck, .delay = 60s});
    if (auto started = service.start("127.0.0.1", 3000); !started) {
        std::fprintf(stderr, "devservice on port 3000: %s\n", started.error().text().c_str());
        return 1;
    }
    auto sim = previewsim::Server::start(previewsim::synthetic({.pages = 3, .fileName = "进度环.rp"}), 32767);
    if (!sim) {
        std::fprintf(stderr, "preview-sim on port 32767: %s\n", sim.error().text().c_str());
        return 1;
    }
    if (!saveDesignerState(service, {.TeamID = "t-studio", .ProjectID = writableProject})) return 1;

    const pid_t program = spawn({argv[1]});
    int status = 1;
    if (program > 0) {
        std::this_thread::sleep_for(6s);  // start-up, the account check, the projects and the first scan
        const std::string window = firstLine("xdotool search --onlyvisible --name '^TessraDrop$' | head -n 1");
        // "上传原型" spans the body's width just above the footer: 38 high, its centre 493 from the top, in
        // pixels of the screen (QT_SCALE_FACTOR scales the window)
        const double scale = std::getenv("QT_SCALE_FACTOR") ? std::max(1.0, std::atof(std::getenv("QT_SCALE_FACTOR"))) : 1.0;
        if (!window.empty())
            std::system(("xdotool mousemove --window " + window + " " + std::to_string(static_cast<int>(220 * scale)) + " " +
                         std::to_string(static_cast<int>(493 * scale)) + " click 1")
                            .c_str());
        for (int i = 0; i < 100 && !batchStarted(service); ++i) std::this_thread::sleep_for(100ms);
        if (!batchStarted(service)) {
            std::fprintf(stderr, "the batch did not start (window \"%s\")\n", window.c_str());
        } else {
            std::this_thread::sleep_for(1s);  // the progress screen is up
            if (reportCpu(program, seconds, "progress ring playing")) status = 0;
        }
    }
    stop(program);
    std::filesystem::remove_all(dir);
    return status;
}
