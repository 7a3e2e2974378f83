/*
 * Swaps the files in this process, then becomes the new program under the same process ID.
 */
#include "update/install.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace update {

base::Result<void> swapAtStart(const Installation& installation, std::string_view running, char** argv) {
    TRY_ASSIGN(const bool swapped, applyStaged(installation, running));
    if (!swapped) return {};
    const std::filesystem::path program = installation.root / installation.program;
    ::execv(program.c_str(), argv);
    // Reached only when execv fails; the files are already swapped by then.
    return base::fail(base::Error(std::string("无法启动更新后的程序：") + std::strerror(errno)));
}

}  // namespace update
