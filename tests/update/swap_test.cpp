// The swap at start cut short at every step and at random moments: the installed program runs every
// time (old or new, never a mix inside one file), and the next start completes the swap.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "support/temp_dir.h"
#include "update/install.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const update::Installation installationIn(const fs::path& root) { return {root, "bin/tessradrop"}; }

void prepare(const fs::path& root) {
    fs::remove_all(root);
    installRelease(root, "0.1.0");
    ASSERT_TRUE(update::stage(installationIn(root), "0.2.0", zipOf(releaseFiles("0.2.0"))));
}

// Runs the swap in a child process that is killed after `step` steps (never when 0) or, when `delay`
// is given, after that many microseconds.
void swapInChild(const fs::path& root, int step, int delayMicros = -1) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int n = 0;
        (void)update::applyStaged(installationIn(root), "0.1.0", [&] {
            if (++n == step) ::raise(SIGKILL);
        });
        ::_exit(0);
    }
    if (delayMicros >= 0) {
        ::usleep(static_cast<useconds_t>(delayMicros));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Every installed file is a complete file of one of the two releases, and the program runs.
void expectRunnable(const fs::path& root, const std::string& when) {
    const std::string ran = runProgram(root);
    EXPECT_TRUE(ran == "0.1.0\n" || ran == "0.2.0\n") << when << ": the program printed \"" << ran << "\"";
    const auto before = releaseFiles("0.1.0"), after = releaseFiles("0.2.0");
    for (const auto& [name, bytes] : after) {
        const std::string now = readAll(root / name);
        EXPECT_TRUE(now == bytes || now == before.at(name)) << when << ": " << name << " is neither release";
    }
}

// The next start (of whichever program runs) completes the swap.
void expectCompletedByNextStart(const fs::path& root, const std::string& when) {
    const std::string running = runProgram(root) == "0.2.0\n" ? "0.2.0" : "0.1.0";
    ASSERT_TRUE(update::applyStaged(installationIn(root), running)) << when;
    EXPECT_EQ(runProgram(root), "0.2.0\n") << when;
    for (const auto& [name, bytes] : releaseFiles("0.2.0")) EXPECT_EQ(readAll(root / name), bytes) << when << ": " << name;
    EXPECT_FALSE(update::stagedVersion(installationIn(root))) << when;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_EQ(entry.path().string().find(".tessradrop-new"), std::string::npos) << when << ": " << entry.path();
}

TEST(UpdateSwap, KilledAtEveryStepLeavesARunnableInstallation) {
    TempDir dir;
    const fs::path root = dir.path() / "app";
    prepare(root);
    int steps = 0;
    ASSERT_TRUE(update::applyStaged(installationIn(root), "0.1.0", [&] { ++steps; }));
    ASSERT_GT(steps, 3);
    for (int step = 1; step <= steps; ++step) {
        prepare(root);
        swapInChild(root, step);
        const std::string when = "killed after step " + std::to_string(step);
        expectRunnable(root, when);
        expectCompletedByNextStart(root, when);
    }
}

TEST(UpdateSwap, KilledAtRandomMomentsLeavesARunnableInstallation) {
    TempDir dir;
    const fs::path root = dir.path() / "app";
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, 4000);
    for (int i = 0; i < 40; ++i) {
        prepare(root);
        const int micros = delay(random);
        swapInChild(root, 0, micros);
        const std::string when = "killed after " + std::to_string(micros) + " µs";
        expectRunnable(root, when);
        expectCompletedByNextStart(root, when);
    }
}

}  // namespace
