// Reading the entries of a ZIP archive held in memory (libzip), for the prototype pages and the store.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace devservice {

// The entry `name` of `archive`, or nothing when it is missing or unreadable.
std::optional<std::string> zipEntry(const std::string& archive, const std::string& name);

// Calls `each` with the name and bytes of every file entry (folders are left out), in the archive's
// order; false when the archive or one of its entries cannot be read.
bool zipEntries(const std::string& archive, const std::function<void(const std::string& name, const std::string& bytes)>& each);

}  // namespace devservice
