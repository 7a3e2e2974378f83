// CPU used by the running desktop program while it polls for previews: three preview-sim servers on
// the first preview ports, the program focused on its start screen (offscreen platform unless the
// environment names one), its processor time read from /proc over a measured span.
//   polling_cpu_bench path/to/tessradrop path/to/preview-sim [seconds, default 60]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "process_cpu.h"

using namespace benchproc;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: polling_cpu_bench path/to/tessradrop path/to/preview-sim [seconds]\n");
        return 2;
    }
    const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;
    char dirTemplate[] = "/tmp/tessradrop-polling-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    setenv("TESSRA_DROP_CONFIG_DIR", dir, 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<pid_t> previews;
    for (int port = 32767; port < 32770; ++port)
        previews.push_back(spawn({argv[2], "--port", std::to_string(port), "--pages", "20"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const pid_t program = spawn({argv[1]});
    int status = 1;
    if (program > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(5));  // start-up and the first scan
        const double before = cpuSeconds(program);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double after = cpuSeconds(program);
        if (before >= 0 && after >= 0) {
            std::printf("polling with 3 previews: %.2f %% of one core over %d s (%.3f s of processor time)\n",
                        100 * (after - before) / seconds, seconds, after - before);
            status = 0;
        } else {
            std::fprintf(stderr, "the program ended early\n");
        }
    }
    stop(program);
    for (pid_t p : previews) stop(p);
    std::filesystem::remove_all(dir);
    return status;
}
