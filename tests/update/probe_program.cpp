// The program of the restart tests' installations, built in two versions (TESSRA_PROBE_VERSION): a
// start swaps in a staged update as the desktop program does, then prints the version that runs. With
// "--version" it only prints it.
#include <cstdio>
#include <cstring>

#include "update/files.h"
#include "update/install.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0) {
        if (const auto installation = update::findInstallation(update::detail::currentExecutable())) {
            if (auto swapped = update::swapAtStart(*installation, TESSRA_PROBE_VERSION, argv); !swapped)
                std::fprintf(stderr, "%s\n", swapped.error().text().c_str());
        }
    }
    std::printf("%s\n", TESSRA_PROBE_VERSION);
    return 0;
}
