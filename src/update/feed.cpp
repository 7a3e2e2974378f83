/*
 * Turns feed text into a `Feed` or one worded error, with the size limit applied before the JSON
 * parser sees the text. Keys that are not looked up here are ignored.
 */
#include "update/feed.h"

#include <nlohmann/json.hpp>

#include "update/version.h"

namespace update {

namespace {

base::Error broken(std::string_view why) { return base::Error("更新信息无效：" + std::string(why)); }

}  // namespace

base::Result<Feed> parseFeed(std::string_view text) {
    if (text.size() > maxFeedSize) return base::fail(broken("内容超过 1 MiB"));
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return base::fail(broken("不是有效的 JSON"));
    }
    if (!j.is_object()) return base::fail(broken("不是 JSON 对象"));
    Feed feed;
    // Pairs each key with the member it fills, so missing, non-text and empty values are all
    // refused alike.
    for (auto [key, field] : {std::pair{"version", &feed.version}, {"url", &feed.url}, {"signature", &feed.signature}}) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
            return base::fail(broken(std::string("缺少“") + key + "”"));
        *field = it->get<std::string>();
    }
    // A wrong type is no error here: a "notes" of 5 leaves `notes` empty.
    for (auto [key, field] : {std::pair{"notes", &feed.notes}, {"date", &feed.date}})
        if (auto it = j.find(key); it != j.end() && it->is_string()) *field = it->get<std::string>();
    if (!parseVersion(feed.version)) return base::fail(broken("版本号无法识别"));
    if (auto it = j.find("size"); it != j.end()) {
        // The type test comes first: -1 and 10.0 are not unsigned integers to the parser and are
        // refused, while 0 passes.
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > maxPackageSize)
            return base::fail(broken("“size”不是有效的大小"));
        feed.size = it->get<std::uint64_t>();
    }
    return feed;
}

}  // namespace update
