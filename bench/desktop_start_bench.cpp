// Start-up of the desktop program as a user sees it, side by side with the lightest Qt window
// (bare_window: one line of Chinese text, the same Qt). Both are started alternately on one X display
// and watched from outside: from the start of the process to its first top-level window being mapped
// and to the first frame of its own drawn into it (X damage events, after which the window holds more
// than one colour and is no longer mostly black: a new window shows black until its program draws,
// and a frame of a few buttons on that black, drawn before the content, is no frame a user would
// recognise); then, after 1.5 s to settle, its resident memory, and over 2 idle seconds its processor
// time and the redraws of its window.
//
// Usage: desktop_start_bench [path/to/tessradrop [runs [state.json]]]   (9 runs each by default)
// Uses the X display in DISPLAY, or starts its own Xvfb when none is set. Each run of the program gets
// a new configuration folder, empty or holding a copy of the given state file (a stored sign-in, say;
// the session bus in DBUS_SESSION_BUS_ADDRESS is the programs' too, so a start with a stored token can
// be watched against a Secret Service that never answers).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

double millisSince(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

struct Run {
    double mappedMs = -1, drawnMs = -1;
    double rssMB = 0, idleCpuPct = 0;
    int idleRedraws = 0;
};

long rssKB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// User and system time of the process and all its threads, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    const auto close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {  // fields are numbered from 1; the state is field 3
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

class Watcher {
public:
    explicit Watcher(::Display* d) : d_(d) {
        int error = 0;
        int major = 1, minor = 1;
        if (!XDamageQueryExtension(d_, &damageEvent_, &error) || !XDamageQueryVersion(d_, &major, &minor))
            throw std::runtime_error("the X server has no DAMAGE");
        XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
        XSync(d_, False);
    }
    ~Watcher() { XCloseDisplay(d_); }

    // Starts `argv` and watches it: first map, first drawing, then the idle figures. Ends the process.
    std::optional<Run> watch(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        drain();
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        Run run;
        const auto start = clock_type::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return std::nullopt;
        Damage damage = 0;
        int redraws = 0;
        auto pump = [&](double untilMs, bool firstDrawingEnds) {
            while (millisSince(start) < untilMs) {
                pollfd p{ConnectionNumber(d_), POLLIN, 0};
                if (!XPending(d_)) poll(&p, 1, 1);
                while (XPending(d_)) {
                    XEvent e;
                    XNextEvent(d_, &e);
                    if (e.type == MapNotify && !damage) {
                        run.mappedMs = millisSince(start);
                        damage = XDamageCreate(d_, e.xmap.window, XDamageReportNonEmpty);
                        XSync(d_, False);
                    } else if (e.type == damageEvent_ + XDamageNotify) {
                        const double at = millisSince(start);
                        ++redraws;
                        XDamageSubtract(d_, damage, None, None);  // report the next drawing too
                        if (run.drawnMs < 0 && drawnByProgram(reinterpret_cast<const XDamageNotifyEvent&>(e))) run.drawnMs = at;
                        if (firstDrawingEnds && run.drawnMs >= 0) return;
                    }
                }
            }
        };
        pump(20000, true);
        bool ok = run.drawnMs >= 0;
        if (ok) {
            const double settled = run.drawnMs + 1500;
            pump(settled, false);
            run.rssMB = static_cast<double>(rssKB(pid)) / 1024;
            const long before = cpuTicks(pid);
            redraws = 0;
            pump(settled + 2000, false);
            run.idleRedraws = redraws;
            run.idleCpuPct = static_cast<double>(cpuTicks(pid) - before) * 100.0 / sysconf(_SC_CLK_TCK) / 2.0;
        }
        kill(pid, SIGTERM);  // the damage object goes with the window
        int status = 0;
        waitpid(pid, &status, 0);
        return ok ? std::optional(run) : std::nullopt;
    }

private:
    // Whether the damaged window shows a frame (sampled every other pixel): more than one colour, and
    // under half of it black. An X server shows a new window black until its program draws (also the
    // transparent parts of a window with an alpha channel, without a compositor): the fill at map time
    // is one colour, and a frame that has drawn only its window buttons is still black around them.
    bool drawnByProgram(const XDamageNotifyEvent& e) {
        XImage* image = XGetImage(d_, e.drawable, 0, 0, e.geometry.width, e.geometry.height, AllPlanes, ZPixmap);
        if (!image) return false;  // the window went away
        const unsigned long first = XGetPixel(image, 0, 0);
        constexpr unsigned long rgb = 0xffffff;
        bool more = false;
        long samples = 0, black = 0;
        for (int y = 0; y < image->height; y += 2)
            for (int x = 0; x < image->width; x += 2) {
                const unsigned long pixel = XGetPixel(image, x, y);
                more = more || pixel != first;
                black += (pixel & rgb) == 0;
                ++samples;
            }
        XDestroyImage(image);
        return more && black * 2 < samples;
    }

    void drain() {
        XSync(d_, False);
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
        }
    }
    ::Display* d_;
    int damageEvent_ = 0;
};

// An Xvfb of our own on a free display number, which it reports through a pipe.
struct OwnServer {
    pid_t pid = 0;
    std::string display;
    OwnServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &quiet, nullptr, const_cast<char**>(argv), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&quiet);
        close(fds[1]);
        char buf[32] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n > 0) display = ":" + std::to_string(std::atoi(buf));
    }
    ~OwnServer() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v.empty() ? 0 : v[v.size() / 2];
}

// The environment of both programs: this one's, on the X display, with a private runtime folder.
std::vector<std::string> childEnvironment(const std::string& display, const fs::path& runtime) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s(*e);
        if (s.starts_with("DISPLAY=") || s.starts_with("QT_QPA_PLATFORM=") || s.starts_with("XDG_RUNTIME_DIR=") ||
            s.starts_with("TESSRA_DROP_CONFIG_DIR=") || s.starts_with("TESSRADROP_STARTUP_PROBE="))
            continue;
        env.push_back(s);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    return env;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : TESSRADROP_PATH;
    const std::string bare = BARE_WINDOW_PATH;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::optional<fs::path> state = argc > 3 ? std::optional<fs::path>(argv[3]) : std::nullopt;

    std::optional<OwnServer> server;
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    if (display.empty()) {
        server.emplace();
        display = server->display;
    }
    ::Display* x = display.empty() ? nullptr : XOpenDisplay(display.c_str());
    if (!x) {
        std::fprintf(stderr, "desktop_start_bench: no X display (DISPLAY unset and Xvfb did not start)\n");
        return 1;
    }
    Watcher watcher(x);
    char dirTemplate[] = "/tmp/tessradrop-start-XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const fs::path work = dirTemplate;
    fs::create_directory(work / "run");
    fs::permissions(work / "run", fs::perms::owner_all);
    const std::vector<std::string> env = childEnvironment(display, work / "run");

    std::vector<Run> app, ref;
    for (int i = 0; i < runs; ++i) {
        auto b = watcher.watch({bare}, env);
        const fs::path config = work / ("config-" + std::to_string(i));
        std::vector<std::string> appEnv = env;
        appEnv.push_back("TESSRA_DROP_CONFIG_DIR=" + config.string());
        if (state) {
            fs::create_directories(config);
            fs::copy_file(*state, config / "state.json");
        }
        auto a = watcher.watch({program}, appEnv);
        if (!a || !b) {
            std::fprintf(stderr, "run %d: %s drew nothing within 20 s\n", i + 1, !a ? program.c_str() : bare.c_str());
            fs::remove_all(work);
            return 1;
        }
        app.push_back(*a);
        ref.push_back(*b);
    }
    fs::remove_all(work);

    auto med = [](const std::vector<Run>& rs, auto field) {
        std::vector<double> v;
        for (const Run& r : rs) v.push_back(static_cast<double>(r.*field));
        return median(v);
    };
    const double aDrawn = med(app, &Run::drawnMs), bDrawn = med(ref, &Run::drawnMs);
    const double aRss = med(app, &Run::rssMB), bRss = med(ref, &Run::rssMB);
    std::printf("desktop start, seen from outside on X display %s, %d runs each, alternating (medians)%s:\n",
                display.c_str(), runs, state ? ", with a stored state file" : "");
    std::printf("  first drawn:  tessradrop %6.1f ms   bare Qt window %6.1f ms   ratio %.2f (goal <= 1.3)\n", aDrawn,
                bDrawn, aDrawn / bDrawn);
    std::printf("  mapped:       tessradrop %6.1f ms   bare Qt window %6.1f ms\n", med(app, &Run::mappedMs),
                med(ref, &Run::mappedMs));
    std::printf("  idle RSS:     tessradrop %6.1f MB   bare Qt window %6.1f MB   difference %+.1f MB (goal <= +15)\n",
                aRss, bRss, aRss - bRss);
    std::printf("  idle 2 s:     tessradrop %.0f redraws, %.2f %% CPU   bare Qt window %.0f redraws, %.2f %% CPU\n",
                med(app, &Run::idleRedraws), med(app, &Run::idleCpuPct), med(ref, &Run::idleRedraws),
                med(ref, &Run::idleCpuPct));
    return 0;
}
