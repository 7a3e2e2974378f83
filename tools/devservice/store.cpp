/*
 * Checks names from outside, writes bytes below a root folder, and can do that writing from a
 * queue. Both Store write methods pass names through safeRelativePath before joining them to
 * root_; a prototype is built in a dot-named sibling folder and then renamed into place.
 * StoreWriter wraps a write in a job that owns its data, and post() appends it while run() takes
 * from the front on the writer's thread. mu_ guards jobs_ and ending_, and is not held while a job
 * runs. Store reports failure by its return value, which the jobs turn into log lines.
 */
#include "store.h"

#include <fstream>
#include <system_error>

#include "devservice.h"
#include "zip_read.h"

namespace devservice {
namespace fs = std::filesystem;

namespace {

// Writes `bytes` to `file`, creating its folders.
bool writeFile(const fs::path& file, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so an error that shows only then, such as a full
    // disk, is part of the state tested next.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

std::optional<fs::path> safeRelativePath(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    fs::path out;
    std::size_t start = 0;
    // "<=" rather than "<" so that a trailing slash is noticed: for "a/" the second round starts
    // at 2, finds an empty segment and refuses the name. For "a/b" the last start is 4, past the
    // size of 3, and the loop ends.
    while (start <= name.size()) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        const std::string_view segment = name.substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos ||
            segment.find('\0') != std::string_view::npos)
            return std::nullopt;
        out /= fs::path(std::string(segment));
        start = slash + 1;
    }
    return out;
}

base::Result<Store> Store::open(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root)) return base::fail("无法创建存储文件夹 " + root.string() + "：" + ec.message());
    // Made absolute once, so a later change of the working directory does not move the store.
    return Store(fs::absolute(root));
}

bool Store::writeObject(const std::string& key, const std::string& bytes) const {
    const auto relative = safeRelativePath(key);
    return relative && writeFile(root_ / "objects" / *relative, bytes);
}

std::optional<int> Store::writePrototype(const nlohmann::json& node,
                                         const std::function<std::shared_ptr<const StoredObject>(const nlohmann::json&)>& objectOf) const {
    const std::string id = node.value("id", "");
    const auto idPath = safeRelativePath(id);
    // The id must be a single segment. "a/b" has two and is refused: it would nest one prototype
    // inside another's folder, and break the sibling names built from the id below.
    if (!idPath || std::distance(idPath->begin(), idPath->end()) != 1) return std::nullopt;
    // Written beside the final folder first and moved in place at the end, so the folder is always whole.
    const fs::path final = root_ / "prototypes" / *idPath;
    const fs::path partial = root_ / "prototypes" / ("." + id + ".partial");
    std::error_code ec;
    // Clears what an interrupted write may have left, so that its files do not mix with the new
    // ones.
    fs::remove_all(partial, ec);
    if (!writeFile(partial / "node.json", node.dump(2) + "\n")) return std::nullopt;
    int skipped = 0;
    auto put = [&](const std::string& name, std::string_view bytes) {
        const auto relative = safeRelativePath(name);
        if (!relative || !writeFile(partial / "files" / *relative, bytes)) ++skipped;
    };
    // A const json does not add a missing key on lookup, so "files" must be present in the node.
    for (const auto& [name, file] : node["files"].items()) {
        if (name == "__overwrite__") continue;
        const auto object = objectOf(file);
        if (!object) {
            ++skipped;
        } else if (name == "__dovo_html.zip") {
            // Entries handed over before an unreadable one stay written, and the failure itself
            // counts once: if the third of five cannot be read, two files are written and skipped
            // grows by 1.
            if (!zipEntries(object->bytes, [&](const std::string& entry, const std::string& bytes) { put(entry, bytes); })) ++skipped;
        } else {
            put(name, object->bytes);
        }
    }
    // The old folder goes aside in one step, so a reader sees either folder whole, never one half removed.
    const fs::path old = root_ / "prototypes" / ("." + id + ".old");
    fs::remove_all(old, ec);
    fs::rename(final, old, ec);
    // For a new id there is no folder to put aside and the rename above fails. That is expected,
    // so the error is dropped and the next rename decides the result.
    ec.clear();
    fs::rename(partial, final, ec);
    if (ec) return std::nullopt;
    fs::remove_all(old, ec);
    return skipped;
}

// The thread starts inside the initialiser list and uses the other members at once. They are
// initialised in the order of declaration, so thread_ must stay the last member of the class.
StoreWriter::StoreWriter(Store store, std::function<void(const std::string&)> log)
    : store_(std::move(store)), log_(std::move(log)), thread_([this] { run(); }) {}

StoreWriter::~StoreWriter() {
    {
        // Set under the lock, so the change cannot fall between run()'s check of the condition and
        // its sleep, where the wake-up would be lost.
        std::lock_guard lock(mu_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void StoreWriter::post(std::function<void()> job) {
    {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void StoreWriter::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mu_);
            wake_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
            // Tests the queue and not ending_: with three jobs left when the writer ends, all
            // three run before the thread returns and the destructor's join completes.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void StoreWriter::writeObject(std::string key, std::shared_ptr<const StoredObject> object) {
    // The shared pointer keeps the object alive until the job has run, whatever the caller does
    // with its own copy.
    post([this, key = std::move(key), object = std::move(object)] {
        if (!store_.writeObject(key, object->bytes)) log_("store: object not written (unsafe key or write error)");
    });
}

void StoreWriter::writePrototype(nlohmann::json node, std::map<std::string, std::shared_ptr<const StoredObject>> objects) {
    post([this, node = std::move(node), objects = std::move(objects)] {
        const auto skipped = store_.writePrototype(node, [&](const nlohmann::json& file) -> std::shared_ptr<const StoredObject> {
            const auto url = file.find("url");
            // A file without a string "url", or whose address is not in the map, yields null,
            // which Store counts as skipped.
            if (url == file.end() || !url->is_string()) return nullptr;
            const auto it = objects.find(url->get<std::string>());
            return it == objects.end() ? nullptr : it->second;
        });
        const std::string id = node.value("id", "");
        if (!skipped) log_("store: prototype " + id + " not written");
        else if (*skipped > 0) log_("store: prototype " + id + ": " + std::to_string(*skipped) + " files not written");
    });
}

}  // namespace devservice
