// Inspecting a running Axure preview: its root address, pages and file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "axure/backup_roots.h"
#include "axure/value.h"
#include "base/context.h"
#include "base/error.h"
#include "base/http.h"

namespace axure {

// One page of a prototype.
struct Page {
    std::string Name;  // from the sitemap; may be empty
    std::string Path;  // the page's HTML file relative to the root, unique within a preview
};

// One inspected prototype.
struct Preview {
    std::string Root;         // normalised root address, ending with "/"
    std::string FileName;     // ends with ".rp" (any letter case) when known, else empty
    std::vector<Page> Pages;  // in sitemap order
    std::string NameSource;   // "metadata", "preview", "backup" or empty
    std::string NameWarning;  // a warning about the name for the user, or empty
};

// A body and its Content-Type header (empty when the response had none).
struct fetched {
    std::string body;
    std::string contentType;
};

// A prototype downloaded into memory.
struct collection {
    std::map<std::string, std::string> files;  // relative path -> bytes; always holds index.html
    std::uint64_t bytes = 0;                   // sum of the sizes of all files
    int pages = 0;                             // pages of the fresh inspection
};

// Called once per stored file: files stored so far, length of the work list, bytes so far, and the
// relative path just stored.
using collectProgress = std::function<void(std::size_t files, std::size_t listed, std::uint64_t bytes, const std::string& path)>;

// Called for each found preview, first with final false as soon as its document is read, then with
// final true once its name is settled. Calls come from several threads at once.
using discoveryProgress = std::function<void(const Preview& preview, bool final)>;

// Limits of the documents read while inspecting, in bytes.
inline constexpr std::size_t documentLimit = 16 * 1024 * 1024;
inline constexpr std::size_t startPageLimit = 8 * 1024 * 1024;

// Everything that talks to preview servers goes through a Collector. It holds no other state and
// serves many concurrent callers.
struct Collector {
    base::http::Client Client;                       // every request to a preview server
    std::vector<std::filesystem::path> BackupRoots;  // folders searched for Axure backups; empty: none

    // The full inspection, naming included.
    base::Result<Preview> Inspect(const base::Context& ctx, std::string_view address) const;
    // Root, pages and the name from the document's metadata.
    base::Result<Preview> inspectDocument(const base::Context& ctx, std::string_view address) const;
    // Completes the name of an inspected preview from the next source that has one.
    base::Result<Preview> resolveName(const base::Context& ctx, Preview preview) const;

    // Downloads the whole prototype of `preview` (inspected afresh) into memory; `progress` may be empty.
    base::Result<collection> Collect(const base::Context& ctx, const collectProgress& progress, const Preview& preview) const;

    // Finds the previews running now at `addresses` and on the usual local ports, sorted by root;
    // `progress` may be empty. Never fails: what does not answer is absent.
    std::vector<Preview> DiscoverProgress(const base::Context& ctx, const std::vector<std::string>& addresses,
                                          const discoveryProgress& progress) const;

    // GETs `address` with at most `limit` body bytes, following redirects only on the same server;
    // callers pass depth 0.
    base::Result<fetched> fetchRedirect(const base::Context& ctx, const std::string& address, std::size_t limit,
                                        int depth) const;
};

// The root address of the prototype that `address` (a local preview address) belongs to.
base::Result<std::string> LocalRoot(std::string_view address);

// The pages of the parsed document data, in sitemap order; fails with the context's error when it ends.
base::Result<std::vector<Page>> documentPages(const base::Context& ctx, const Value& document, const std::string& root);

// The prototype file name that start.html gives, or "".
std::string previewName(std::string_view startPage);

// The object literal at `pos` of `text`, if one can be read there.
std::optional<Value> readPreviewInfo(std::string_view text, std::size_t pos);

// A prototype file name made of a path-like text ("C:\\x\\Shop%20App.rp" gives "Shop App.rp"), or "".
std::string cleanName(std::string_view text);

}  // namespace axure
