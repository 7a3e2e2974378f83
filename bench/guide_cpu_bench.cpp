// CPU used by the running desktop program while the main screen's preview guide plays: signed in to an
// in-process devservice on the developer-mode port, no previews running, the program on the offscreen
// platform unless the environment names one; its processor time read from /proc over a measured span.
//   guide_cpu_bench path/to/tessradrop path/to/seed.json [seconds, default 10]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "devservice.h"
#include "designer_state.h"
#include "process_cpu.h"

using namespace benchproc;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: guide_cpu_bench path/to/tessradrop path/to/seed.json [seconds]\n");
        return 2;
    }
    const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    char dirTemplate[] = "/tmp/tessradrop-guide-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    setenv("TESSRA_DROP_CONFIG_DIR", dir, 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    devservice::Service service;
    if (auto seeded = service.seedFile(argv[2]); !seeded) {
        std::fprintf(stderr, "seed: %s\n", seeded.error().text().c_str());
        return 1;
    }
    if (auto started = service.start("127.0.0.1", 3000); !started) {
        std::fprintf(stderr, "devservice on port 3000: %s\n", started.error().text().c_str());
        return 1;
    }
    if (!saveDesignerState(service)) return 1;

    const pid_t program = spawn({argv[1]});
    int status = 1;
    if (program > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(5));  // start-up, the account check and the first scan
        if (reportCpu(program, seconds, "preview guide playing")) status = 0;
    }
    stop(program);
    std::filesystem::remove_all(dir);
    return status;
}
