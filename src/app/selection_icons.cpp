// Team and project icons: the download address of an icon reference, and the downloads that fill the
// record's icon cache with a pool of four workers.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/desktop.h"
#include "base/http.h"

namespace app {

namespace {

// 4 << 20 is 4 MiB. A longer body comes back marked truncated, and fetchPicture then refuses it
// instead of decoding a partial picture.
constexpr std::size_t pictureLimit = 4 << 20;
constexpr int iconWorkers = 4;

// Moves the view past the prefix only on a match; otherwise `s` stays as it was, so a caller may
// ignore the result when the prefix is optional.
bool strip(std::string_view& s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Keeps the cached icons within iconCacheBytes, `newest` among them; an icon dropped while its list is
// shown is downloaded again when the list next opens.
void boundIconCache(std::map<std::string, kit::Image>& cache, const std::string& newest) {
    std::size_t total = 0;
    for (const auto& entry : cache) total += entry.second.bytes();
    // Entries go in key order, not by age, until the total fits. When `newest` alone is over the
    // limit, all others are dropped and it stays, so the cache can end above iconCacheBytes.
    for (auto it = cache.begin(); it != cache.end() && total > iconCacheBytes;) {
        if (it->first == newest) {
            ++it;
            continue;
        }
        total -= it->second.bytes();
        it = cache.erase(it);
    }
}

}  // namespace

// Parsing is told not to throw, so malformed text ends as a non-object and gives an empty address.
// The first size in the caller's order with a non-empty string wins: {"__p":"a/","48":"x.png"}
// asked for 72 then 48 gives "a/x.png".
std::string sizedPictureURL(std::string_view reference, std::initializer_list<const char*> sizes) {
    const nlohmann::json set = nlohmann::json::parse(reference, nullptr, false);
    if (!set.is_object()) return {};
    auto text = [&](const char* key) -> std::string {
        auto it = set.find(key);
        return it != set.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    for (const char* size : sizes) {
        if (std::string file = text(size); !file.empty()) return text("__p") + file;
    }
    return {};
}

// Turns a reference into an address by trying its forms in order; an empty result means there is
// nothing to download, and loadSelectionIcons skips the item.
std::string selectionIconURL(std::string_view reference, std::string_view staticHost) {
    if (reference.starts_with("https://") || reference.starts_with("http://")) return std::string(reference);
    std::string_view r = reference;
    if (strip(r, "Ems:")) {
        std::string emoji(r);
        // Both "Ems:smile.png" and "Ems:smile" end as "smile.svg", while a name already ending in
        // .svg is kept.
        if (emoji.ends_with(".png")) emoji.resize(emoji.size() - 4);
        if (!emoji.ends_with(".svg")) emoji += ".svg";
        return std::string(staticHost) + "/static/emoji/mscore/svg/" + emoji;
    }
    strip(r, "Icon:");
    if (r.starts_with("{")) return sizedPictureURL(r, {"72", "48", "128", "144", "256"});
    if (r.starts_with("ri:") || r.starts_with("ri-")) return {};
    // The query goes first, so a colon inside it does not count below: "a:home?c=x:y" becomes
    // "a:home" and ends in "/static/dodozi/a/home.svg". Exactly one colon with text on both sides
    // is required.
    r = r.substr(0, r.find('?'));
    const auto colon = r.find(':');
    if (colon == std::string_view::npos || r.find(':', colon + 1) != std::string_view::npos) return {};
    const std::string_view collection = r.substr(0, colon), name = r.substr(colon + 1);
    if (collection.empty() || name.empty()) return {};
    return std::string(staticHost) + "/static/dodozi/" + std::string(collection) + "/" + std::string(name) + ".svg";
}

std::optional<kit::Image> fetchPicture(const base::Context& ctx, const std::string& address,
                                       base::Context::Clock::duration timeout, int maxSide) {
    // Derived from the caller's context, so the request ends at the timeout or when `ctx` ends,
    // whichever is first.
    const base::Context fetchCtx = base::Context::withTimeout(ctx, timeout);
    const base::http::Client http;  // no limit of its own, follows redirects
    auto answer = http.send(fetchCtx, {.method = "GET", .url = address}, pictureLimit);
    fetchCtx.cancel();  // releases the deadline
    if (!answer || answer->status != 200 || answer->bodyError || answer->truncated) return std::nullopt;
    auto picture = kit::decodeImage(answer->body, maxSide);
    if (!picture) return std::nullopt;
    return std::move(*picture);
}

std::optional<kit::Image> fetchSelectionIcon(const base::Context& ctx, const std::string& address) {
    auto picture = fetchPicture(ctx, address, std::chrono::seconds(8), iconPictureSide);
    // An SVG without a positive width and height counts as a failed download, so it never enters
    // the cache.
    if (picture && picture->isSvg() && (picture->size().w <= 0 || picture->size().h <= 0)) return std::nullopt;
    return picture;
}

std::string desktop::staticHost() const {
    return iconHost.empty() ? TESSRA_STATIC_BASE : iconHost;
}

// Fills the whole queue before a worker starts, which is why the filling takes no lock. The shared
// pointer keeps the queue alive until the last worker has returned.
void desktop::loadSelectionIcons(const std::vector<tessra::Item>& items) {
    struct job {
        std::string name, address;
    };
    struct queue {
        std::mutex mutex;
        std::deque<job> jobs;
    };
    auto jobs = std::make_shared<queue>();
    for (const tessra::Item& item : items) {
        std::string address = selectionIconURL(item.Icon, staticHost());
        // Marking the icon as pending also covers duplicates within `items`: a second item with
        // the same icon is skipped here.
        if (address.empty() || iconPending.contains(item.Icon) || iconCache.contains(item.Icon)) continue;
        iconPending[item.Icon] = true;
        jobs->jobs.push_back({item.Icon, std::move(address)});
    }
    if (jobs->jobs.empty()) return;
    for (int i = 0; i < iconWorkers; ++i) {
        tasks.spawn([this, jobs] {
            for (;;) {
                job next;
                {
                    // The lock covers only taking a job; holding it during the download would make
                    // the workers run one at a time.
                    std::lock_guard lock(jobs->mutex);
                    if (jobs->jobs.empty()) return;
                    next = std::move(jobs->jobs.front());
                    jobs->jobs.pop_front();
                }
                std::optional<kit::Image> picture = fetchSelectionIcon(ctx, next.address);
                // The step refers to this turn's local variables, so it relies on `update` having
                // run it before returning.
                update([&] {
                    // Cleared on failure too. A failed icon is then neither pending nor cached, so
                    // a later call tries it again.
                    iconPending.erase(next.name);
                    if (picture) {
                        iconCache[next.name] = std::move(*picture);
                        boundIconCache(iconCache, next.name);
                    }
                    if (selector) ui->redraw();
                });
            }
        });
    }
}

}  // namespace app
