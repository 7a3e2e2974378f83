// The Windows tests' entry. Started with "--save-loop <file>", the program is instead the child that
// the state-file test ends at random moments: it saves two contents in turn until it is killed. Started
// with "--swap-until <installation> <step>", it is the update swap that the swap tests end midway.
#include <gtest/gtest.h>

#include <string>

#include "save_loop.h"
#include "swap_child.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--save-loop") return windowstest::saveLoop();
    if (argc >= 2 && std::string(argv[1]) == "--swap-until") return windowstest::swapUntil();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
