// A folder where devservice writes what it stores, so that anyone can look at it:
//   objects/<key>                 every object as object storage keeps it (the key's segments as folders)
//   prototypes/<node id>/node.json  a saved prototype's node as last sent
//   prototypes/<node id>/files/…    the prototype's files: its archive unpacked and its own objects
// Keys, node ids and file names come from clients: a name that is not a plain relative path (an empty,
// "." or ".." segment, a backslash, a NUL, a leading slash) is not written, so nothing lands outside the
// folder.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace devservice {

struct StoredObject;

// `name` as a relative path below a folder, or nothing when it could leave the folder or is not plain.
std::optional<std::filesystem::path> safeRelativePath(std::string_view name);

class Store {
public:
    // Creates the folder (and its parents) when missing.
    static base::Result<Store> open(const std::filesystem::path& root);

    // Writes the object under `key`; false when the key is not a safe path or the write failed.
    bool writeObject(const std::string& key, const std::string& bytes) const;

    // Writes the prototype `node` (complete, as checked by the API) with its files, whose objects
    // `objectOf` finds; replaces what was written for the same id. Returns how many names were left
    // out as unsafe or unreadable, or nothing when the prototype's folder could not be written.
    std::optional<int> writePrototype(const nlohmann::json& node,
                                      const std::function<std::shared_ptr<const StoredObject>(const nlohmann::json& file)>& objectOf) const;

    const std::filesystem::path& root() const { return root_; }

private:
    explicit Store(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path root_;
};

// Writes to a store on a thread of its own, in the order asked, so that writing never delays an
// answer: a prototype's folder appears whole (moved in place) a moment after "/anynode/set" answered.
// What is still queued is written before the writer ends. What could not be written goes to `log`.
class StoreWriter {
public:
    StoreWriter(Store store, std::function<void(const std::string&)> log);
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    void writeObject(std::string key, std::shared_ptr<const StoredObject> object);
    // `objects`: the stored object of each file address the node names (those found).
    void writePrototype(nlohmann::json node, std::map<std::string, std::shared_ptr<const StoredObject>> objects);

private:
    void post(std::function<void()> job);
    void run();

    Store store_;
    std::function<void(const std::string&)> log_;
    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace devservice
