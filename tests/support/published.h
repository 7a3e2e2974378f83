// What the devservice holds of a published prototype: its files as stored (the archive's entries and
// the files sent on their own), and the page its web address serves.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/context.h"
#include "base/http.h"
#include "base/url.h"
#include "devservice.h"
#include "support/zip_entries.h"
#include "tessra/upload.h"

namespace testsupport {

// The files of the node saved as `id`, by path; empty when there is no such node.
inline std::map<std::string, std::string> publishedFiles(const devservice::Service& service, const std::string& id) {
    std::map<std::string, std::string> files;
    auto node = service.node(id);
    if (!node) return files;
    for (const auto& [name, entry] : (*node)["files"].items()) {
        if (name == "__overwrite__") continue;
        const std::string address = entry["url"].get<std::string>();
        auto key = base::pathUnescape(address.substr(address.rfind('/') + 1));
        auto object = key ? service.object(*key) : std::nullopt;
        if (!object) {
            ADD_FAILURE() << "no stored object for " << name;
            continue;
        }
        if (name == tessra::archiveName) {
            for (auto& e : zipEntries(object->bytes)) files[e.name] = std::move(e.bytes);
        } else {
            files[name] = object->bytes;
        }
    }
    return files;
}

// Expects the prototype of `result` to be stored byte for byte as `collected`, and its web address to
// serve the collected start page.
inline void expectPublished(const devservice::Service& service, const tessra::Result& result,
                            const std::map<std::string, std::string>& collected) {
    SCOPED_TRACE(result.Name);
    const std::map<std::string, std::string> stored = publishedFiles(service, result.ID);
    EXPECT_EQ(stored.size(), collected.size());
    EXPECT_TRUE(stored == collected) << "the stored files differ from the collected ones";
    auto page = base::http::Client().send(base::Context::withTimeout(base::Context(), std::chrono::seconds(30)),
                                          base::http::Request{.url = result.URL}, 1 << 20);
    ASSERT_TRUE(page.has_value()) << page.error().text();
    EXPECT_EQ(page->status, 200) << result.URL;
    ASSERT_TRUE(collected.contains("start.html"));
    EXPECT_TRUE(page->body == collected.at("start.html")) << result.URL << " does not serve start.html";
}

}  // namespace testsupport
