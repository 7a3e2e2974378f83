// Cold start of the desktop program: from process start to its first painted frame, then resident
// memory and frames per second while idle. Starts `tessradrop` (path as the first argument) several
// times with a throw-away configuration folder; the program reports through its start-up probe.
// Runs on the Qt platform of the environment (offscreen when none is set; under xvfb-run, X11).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct run {
    double firstFrameMs = 0;
    int idleFrames = 0;
    long rssKB = 0;
};

bool startOnce(const char* program, run& out) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char* argv[] = {const_cast<char*>(program), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return false;
    }
    FILE* in = fdopen(pipeFds[0], "r");
    char line[256];
    bool painted = false;
    while (std::fgets(line, sizeof line, in)) {  // ends when the program exits
        const std::string l(line);
        if (l.starts_with("painted")) {
            out.firstFrameMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            painted = true;
        } else if (l.starts_with("idle-frames ")) {
            out.idleFrames = std::atoi(line + 12);
        } else if (l.starts_with("rss-kb ")) {
            out.rssKB = std::atol(line + 7);
        }
    }
    std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return painted && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: desktop_start_bench path/to/tessradrop [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    char dirTemplate[] = "/tmp/tessradrop-start-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    setenv("TESSRA_DROP_CONFIG_DIR", dir, 1);
    setenv("TESSRADROP_STARTUP_PROBE", "1", 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<run> results;
    for (int i = 0; i < runs; ++i) {
        run r;
        if (!startOnce(argv[1], r)) {
            std::fprintf(stderr, "run %d: the program did not report its first frame\n", i + 1);
            return 1;
        }
        results.push_back(r);
    }
    std::filesystem::remove_all(dir);
    std::vector<double> ms;
    for (const run& r : results) ms.push_back(r.firstFrameMs);
    std::ranges::sort(ms);
    const run& last = results.back();
    std::printf("desktop start (%s, %d runs): first painted frame median %.1f ms, min %.1f ms, max %.1f ms\n",
                getenv("QT_QPA_PLATFORM"), runs, ms[ms.size() / 2], ms.front(), ms.back());
    std::printf("idle: %d frames in 2 s, resident memory %.1f MB\n", last.idleFrames, last.rssKB / 1024.0);
    return 0;
}
