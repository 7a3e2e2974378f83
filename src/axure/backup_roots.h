// Where Axure RP keeps its backups, one implementation per platform.
#pragma once

#include <filesystem>
#include <vector>

namespace axure {

// The two default backup roots: "Axure" in the local application data folder, then the temporary folder.
std::vector<std::filesystem::path> DefaultBackupRoots();

}  // namespace axure
