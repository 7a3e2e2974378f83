// Starting the processes of the Windows swap: the helper from the program, the program from the helper.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace update::detail {

// Starts `program` with `commandLine`. The new process gets this one's standard handles (when it has
// any) and inherits them and `inherit`, and no other handle.
base::Result<void> startProcess(const std::filesystem::path& program, std::wstring commandLine,
                                std::vector<HANDLE> inherit = {});

}  // namespace update::detail
