// CPU used by the running desktop program while it polls for previews: three preview-sim servers on
// the first preview ports, the program focused on its start screen (offscreen platform unless the
// environment names one), its processor time read from /proc over a measured span.
//   polling_cpu_bench path/to/tessradrop path/to/preview-sim [seconds, default 60]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// User plus system time of `pid` in seconds, or a negative value when it is gone.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return -1;
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // the name may hold spaces
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {  // field 3 is the state
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace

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
