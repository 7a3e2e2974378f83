// The start after an update was staged: the installed program swaps the files and the new version
// runs in its place (a real program of each version, see probe_program.cpp).
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "update/install.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

std::map<std::string, std::string> probeRelease(const char* program, const std::string& version) {
    return {{"bin/tessradrop", readAll(program)}, {"share/tessradrop/notes.txt", "notes of " + version + "\n"}};
}

TEST(UpdateRestart, AStartSwapsTheStagedUpdateAndTheNewVersionRuns) {
    TempDir dir;
    const fs::path root = dir.path() / "app";
    const auto before = probeRelease(TESSRA_UPDATE_PROBE_OLD, "0.1.0"),
               after = probeRelease(TESSRA_UPDATE_PROBE_NEW, "0.2.0");
    for (const auto& [name, bytes] : before) writeAll(root / name, bytes);
    fs::permissions(root / "bin/tessradrop", fs::perms(0755));
    writeAll(root / "share/tessradrop/release", "0.1.0\n");
    EXPECT_EQ(runProgram(root), "0.1.0\n");  // nothing staged

    ASSERT_TRUE(update::stage({root, "bin/tessradrop"}, "0.2.0", zipOf(after)));
    EXPECT_EQ(runProgram(root), "0.2.0\n");  // the old program swapped, then the new one ran in its place
    for (const auto& [name, bytes] : after) EXPECT_EQ(readAll(root / name), bytes) << name;
    EXPECT_FALSE(update::stagedVersion({root, "bin/tessradrop"}));
    EXPECT_TRUE(fs::is_empty(root / ".tessradrop-update"));
    EXPECT_EQ(runProgram(root), "0.2.0\n");
}

}  // namespace
