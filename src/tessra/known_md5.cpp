/*
 * Keeps one process-wide map behind a mutex, with a queue of the same keys in order of arrival
 * that decides which entry goes first; lookups do not renew an entry's place.
 */
#include "tessra/known_md5.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace tessra::knownMD5 {
namespace {

struct memo {
    std::mutex mu;
    std::unordered_map<std::string, std::string> md5BySHA256;
    std::deque<std::string> oldestFirst;
};

memo& shared() {
    static memo m;
    return m;
}

}  // namespace

std::optional<std::string> find(std::string_view sha256) {
    memo& m = shared();
    std::lock_guard lock(m.mu);
    auto it = m.md5BySHA256.find(std::string(sha256));
    if (it == m.md5BySHA256.end()) return std::nullopt;
    return it->second;
}

void remember(std::string_view sha256, std::string_view md5) {
    memo& m = shared();
    std::lock_guard lock(m.mu);
    // A known key keeps its MD5 and its place, so no key is queued twice.
    if (!m.md5BySHA256.try_emplace(std::string(sha256), md5).second) return;
    m.oldestFirst.emplace_back(sha256);
    if (m.oldestFirst.size() > capacity) {
        m.md5BySHA256.erase(m.oldestFirst.front());
        m.oldestFirst.pop_front();
    }
}

}  // namespace tessra::knownMD5
