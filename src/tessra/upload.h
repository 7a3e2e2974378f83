// Publishing one previewed prototype into a folder of a Tessra project.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "axure/preview.h"
#include "base/context.h"
#include "base/error.h"

namespace tessra {

// One prototype to upload.
struct UploadInput {
    std::string ProjectID{};         // destination project id (UUID form)
    std::string ParentID{};          // destination folder id (UUID form), or empty for the default folder
    std::string Name{};              // name in the project
    std::string JobID{};             // id of this upload job; a fresh UUID when empty; makes the node's key
    axure::Preview Preview{};        // the inspected preview
    bool Overwrite = false;          // match an existing node by name instead of by job key
    bool AvoidNameConflict = false;  // rename with a counter when the name is taken in the folder
};

// One progress report.
struct Progress {
    std::string Stage{};   // "collecting", "packing", "uploading" or "saving"
    std::string Detail{};  // Chinese text for the user
    double Fraction = 0;   // overall progress of this prototype, 0 to 1
    int Count = 0;         // files collected so far (collecting) or in all (packing)
    std::int64_t Bytes = 0;
};

// The outcome of one uploaded prototype.
struct Result {
    std::string URL{};       // web address of the prototype
    std::string ID{};        // node id confirmed by the service
    int Count = 0;           // files collected
    int PageCount = 0;       // pages of the preview
    std::int64_t Bytes = 0;  // bytes sent: the archive and the large files
    std::string Name{};      // the name it was saved under
};

// {"url", "id", "count", "pageCount" (left out when 0), "bytes", "name"}
nlohmann::ordered_json resultJSON(const Result& result);

// The payload of the error for a final save the service did not confirm: the files were stored, the
// node may or may not exist. The error's cause is `Err`.
struct SaveUnconfirmedError {
    base::Error Err;
};

// Whether the input may be uploaded; the first failing check wins.
base::Result<void> ValidateInput(const UploadInput& input);

// `name`, or the first "stem (n)ext" that is not in `taken`.
std::string UniqueName(std::string_view name, const std::set<std::string>& taken);
// The same against `taken(name)` (whether a name is in use), trying the counters from `next` on and
// leaving `next` after the one it took: a caller that names many copies of one name against a growing
// set of names resumes where its last search ended instead of trying every counter again.
std::string UniqueName(std::string_view name, const std::function<bool(std::string_view)>& taken, int& next);

// A new random id in the form xxxxxxxx-xxxx-4xxx-8xxx-xxxxxxxxxxxx.
std::string UUID();

// A file as it travels to object storage.
struct packedFile {
    std::string name;
    std::string_view bytes;  // into `archive` or into the collected files
    std::string contentType;
};

// The packed form of a collection: "__dovo_html.zip" with the small files (when there are any) first,
// then each large file on its own. `files` must outlive the result.
struct packed {
    std::unique_ptr<std::string> archive;  // a stable home for the archive's bytes
    std::vector<packedFile> files;
};

// Files of at most this size go into the archive.
inline constexpr std::size_t smallFileLimit = 200 * 1024;
inline constexpr std::string_view archiveName = "__dovo_html.zip";

// The small files' bytes in `files` are let go as they are compressed (their paths stay), so that an
// upload holds its prototype about once; the large files stay as they are. The same files always make
// the same archive, so that a publication of an unchanged prototype meets the archive already stored.
base::Result<packed> pack(const base::Context& ctx, std::map<std::string, std::string>& files);

}  // namespace tessra
