/*
 * Publishes a prototype in one pass: the input is checked, then rights and space, then the files
 * are collected, a folder and name settled, the files packed and sent one by one, and last a node
 * is saved that lists their addresses. Because the node comes last, a failure before that step
 * leaves no node pointing at files that were not stored. While one file is being sent, two worker
 * threads compute checksums for it and the next; they and the sender share their results under one
 * mutex and stop with a common context.
 */
#include "tessra/upload.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "axure/preview.h"
#include "base/crypto.h"
#include "base/strings.h"
#include "tessra/blob.h"
#include "tessra/client.h"
#include "tessra/known_md5.h"
#include "tessra/login.h"

namespace tessra {
namespace {

using nlohmann::json;

// Accepts hex digits of either case and does not look at the version digit. Ids in the service's
// answers go through it as well as those of the input.
bool isUUID(std::string_view s) {
    static const RE2 re(R"((?i)^[\da-f]{8}-[\da-f]{4}-[\da-f]{4}-[\da-f]{4}-[\da-f]{12}$)");
    return RE2::FullMatch(re2::StringPiece(s.data(), s.size()), re);
}

// The number of Unicode code points of UTF-8 text (continuation bytes are not counted).
std::size_t codePoints(std::string_view s) {
    // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 turns into 0x80. "原型" is six
    // bytes, four of them continuations, and so counts as 2.
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Time as RFC 3339 in UTC with up to nine fraction digits, trailing zeros dropped.
std::string rfc3339(std::chrono::system_clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    std::int64_t seconds = ns / 1'000'000'000, fraction = ns % 1'000'000'000;
    // Division truncates toward zero, so a time before 1970 leaves a negative fraction: -1 ns
    // gives 0 seconds and -1, corrected here to -1 second and 999999999.
    if (fraction < 0) fraction += 1'000'000'000, --seconds;
    // The civil calendar of <chrono>: the same on every platform, unlike gmtime_r (absent on Windows).
    const std::chrono::sys_seconds whole{std::chrono::seconds(seconds)};
    const auto day = std::chrono::floor<std::chrono::days>(whole);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{whole - day};
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                                   time.minutes().count(), time.seconds().count());
    if (fraction != 0) {
        // Padding to nine digits keeps the leading zeros: 50000000 ns becomes "050000000" and then
        // ".05". The loop below ends because a nonzero fraction has a nonzero digit.
        std::string digits = fmt::format("{:09}", fraction);
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text + "Z";
}

void report(const std::function<void(const Progress&)>& progress, Progress p) {
    if (progress) progress(p);
}

// Sending fills the ring from 0.10 to 0.95: 500 of 1000 bytes give 0.525. A total of 0 is raised
// to 1 to avoid dividing by zero.
double uploadFraction(std::int64_t sent, std::int64_t total) {
    return 0.10 + 0.85 * static_cast<double>(sent) / static_cast<double>(std::max<std::int64_t>(total, 1));
}

// The checksums of the packed files, computed in their order ahead of the file being sent: the SHA-256s
// on one thread and the MD5s on another, so that a new file's checksums take as long as its MD5 alone
// (an MD5 cannot be split, and costs twice a SHA-256). Each MD5 waits for its file's SHA-256: bytes
// this process hashed before, as on publishing the same prototype again, need no MD5 computed. Each
// thread stays at most `ahead` files ahead of the file being sent, so that a file's bytes, just read,
// are still in the processor's cache when they go. Waiting for them ends with the context; so does the
// computing, which destroying this also stops.
class digestsAhead {
public:
    // The workers keep a reference to `files`, so the vector and the bytes it views must outlive
    // this object. They start last, when the other members already exist.
    digestsAhead(const base::Context& ctx, const std::vector<packedFile>& files)
        : ctx_(base::Context::withCancel(ctx)),
          md5_(files.size()),
          sha256_(files.size()),
          sha256Worker_([this, &files] { computeSHA256(files); }),
          md5Worker_([this, &files] { computeMD5(files); }) {}
    ~digestsAhead() { ctx_.cancel(); }
    digestsAhead(const digestsAhead&) = delete;
    digestsAhead& operator=(const digestsAhead&) = delete;

    // The checksums of file `i`, once computed; the next files' are started.
    base::Result<blobDigests> get(std::size_t i) {
        std::unique_lock lock(mu_);
        // Moving `wanted_` forward is what lets the workers go on to file i + 1, so the next
        // checksums are computed while the caller sends file i.
        wanted_ = i;
        changed_.notify_all();
        // Waiting for the MD5 is enough, since computeMD5 publishes entry i only after the SHA-256
        // of i is ready, passing on its error if that failed. A worker stops at its first failure,
        // so after an error the caller must not ask for later files; Upload returns at once.
        if (!ctx_.wait(changed_, lock, [&] { return md5_.ready > i; })) return base::fail(*ctx_.err());
        TRY_ASSIGN(std::string sha256, sha256_.results[i]);
        TRY_ASSIGN(std::string md5, md5_.results[i]);
        return blobDigests{std::move(md5), std::move(sha256)};
    }

private:
    static constexpr std::size_t ahead = 1;

    struct series {
        explicit series(std::size_t n) : results(n) {}
        std::vector<base::Result<std::string>> results;
        std::size_t ready = 0;  // results[0, ready) are computed
    };

    // Waits until file `i` may be hashed and, when `after` is given, until its results are in.
    bool mayStart(std::size_t i, const series* after) {
        // With `ahead` at 1, file 4 may be hashed once file 3 is wanted, and file 5 has to wait.
        // False means that the context ended first, and the worker then leaves without publishing.
        std::unique_lock lock(mu_);
        return ctx_.wait(changed_, lock, [&] { return i <= wanted_ + ahead && (!after || after->ready > i); });
    }

    void publish(series& out, std::size_t i, base::Result<std::string> value) {
        {
            // The value is stored before `ready` passes i, both under the lock. A thread that has
            // seen `ready` > i may therefore read the entry without the lock: it is not written
            // again and the vector is not resized.
            std::lock_guard lock(mu_);
            out.results[i] = std::move(value);
            out.ready = i + 1;
        }
        changed_.notify_all();
    }

    void computeSHA256(const std::vector<packedFile>& files) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!mayStart(i, nullptr)) return;
            auto value = digest(ctx_, files[i].bytes, digestKind::sha256);
            // Noted before the move below, after which `value` can no longer be asked.
            const bool failed = !value;
            publish(sha256_, i, std::move(value));
            if (failed) return;
        }
    }

    void computeMD5(const std::vector<packedFile>& files) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!mayStart(i, &sha256_)) return;
            const base::Result<std::string>& sha256 = sha256_.results[i];  // written before `ready` passed i
            if (!sha256) return publish(md5_, i, base::fail(sha256.error()));
            if (auto known = knownMD5::find(*sha256)) {
                publish(md5_, i, std::move(*known));
                continue;
            }
            auto value = digest(ctx_, files[i].bytes, digestKind::md5);
            if (!value) return publish(md5_, i, std::move(value));
            // Only a computed MD5 gets here, so failures are not remembered.
            knownMD5::remember(*sha256, *value);
            publish(md5_, i, std::move(value));
        }
    }

    base::Context ctx_;
    std::mutex mu_;
    std::condition_variable_any changed_;
    series md5_, sha256_;
    std::size_t wanted_ = 0;  // the file being sent
    std::jthread sha256Worker_, md5Worker_;  // last: joined before the members they use go
};

}  // namespace

nlohmann::ordered_json resultJSON(const Result& result) {
    nlohmann::ordered_json j;
    j["url"] = result.URL;
    j["id"] = result.ID;
    j["count"] = result.Count;
    if (result.PageCount != 0) j["pageCount"] = result.PageCount;
    j["bytes"] = result.Bytes;
    j["name"] = result.Name;
    return j;
}

base::Result<void> ValidateInput(const UploadInput& input) {
    // An empty ParentID passes, since Upload then asks for the default folder.
    if (!isUUID(input.ProjectID) || (!input.ParentID.empty() && !isUUID(input.ParentID))) {
        return base::fail("请选择有效的项目和文件夹");
    }
    std::string_view name = base::trimSpace(input.Name);
    if (name.empty() || codePoints(name) > 255 || name.find_first_of("/\\") != std::string_view::npos) {
        return base::fail("请填写有效的原型名称（不超过 255 字）");
    }
    for (char c : name) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there,
        // and Chinese names would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return base::fail("原型名称包含无效字符");
    }
    TRY(axure::LocalRoot(input.Preview.Root));
    return {};
}

std::string UniqueName(std::string_view name, const std::set<std::string>& taken) {
    int next = 1;
    return UniqueName(name, [&](std::string_view n) { return taken.contains(std::string(n)); }, next);
}

std::string UniqueName(std::string_view name, const std::function<bool(std::string_view)>& taken, int& next) {
    if (!taken(name)) return std::string(name);
    auto [stem, ext] = base::splitExtension(name);
    static const RE2 counter(R"(^(?s)(.*) \([0-9]+\)$)");
    std::string base(stem);
    std::string without;
    // An existing counter is replaced, not extended: if the stem "Home (2)" is taken, the search
    // tries "Home (1)" before it would come to "Home (3)", and not "Home (2) (1)".
    if (RE2::FullMatch(base, counter, &without)) base = without;
    for (;; ++next) {
        std::string candidate = fmt::format("{} ({}){}", base, next, ext);
        if (!taken(candidate)) {
            ++next;
            return candidate;
        }
    }
}

std::string UUID() {
    std::string h = base::crypto::randomHex(16);
    // The digits at positions 12 and 16 are skipped in favour of the fixed 4 and 8, the version
    // and variant marks of a random UUID. The other 30 digits stay random.
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(13, 3) + "-8" + h.substr(17, 3) + "-" + h.substr(20, 12);
}

base::Result<Result> Client::Upload(const base::Context& ctx, const axure::Collector& collector,
                                    const std::function<void(const Progress&)>& progress, UploadInput input) const {
    TRY(ValidateInput(input));
    std::string name(base::trimSpace(input.Name));
    // The job id ends up in the node's key, so a caller that repeats an upload under the same
    // JobID sends the same key again, while a fresh id makes a new one.
    if (input.JobID.empty()) input.JobID = UUID();
    const std::string& projectId = input.ProjectID;

    report(progress, {"collecting", "正在检查项目权限与空间", 0, 0, 0});

    TRY_ASSIGN(const ProjectAccess access,
               request<ProjectAccess>(ctx, "POST", "/user/project-access", json{{"projectIds", json::array({projectId})}}));
    // A missing entry or level counts as 0 and is refused; 33 is the lowest whole level that
    // passes.
    if (access.access.empty() || access.access.front().value_or(0) <= 32) return base::fail("你没有此项目的编辑权限");

    TRY_ASSIGN(const ProjectSize space, request<ProjectSize>(ctx, "POST", "/project/check-project-size", json{{"projectId", projectId}}));
    if (!space.teamSizeMax || !space.teamSizeUse) return base::fail("无法确认项目剩余空间");
    if (*space.teamSizeUse >= *space.teamSizeMax) return base::fail("团队存储空间已满");

    // The share of fetched files can fall when a file names many new ones; the ring never goes back.
    double collecting = 0;
    axure::collectProgress collectReport;
    if (progress) {
        collectReport = [&](std::size_t fetched, std::size_t known, std::uint64_t bytes, const std::string&) {
            // Collecting fills at most 0.05 of the ring. With 10 of 20 files the share is 0.025;
            // if 40 are then known and 12 fetched it would drop to 0.015, but the maximum below
            // holds it at 0.025.
            double share = known == 0 ? 0 : 0.05 * static_cast<double>(fetched) / static_cast<double>(known);
            double fraction = collecting = std::max(collecting, share);
            progress({"collecting", fmt::format("已收集 {} / {} 个资源", fetched, known), fraction, static_cast<int>(fetched),
                      static_cast<std::int64_t>(bytes)});
        };
    }
    TRY_ASSIGN(auto collected, collector.Collect(ctx, collectReport, input.Preview));
    // The first space check could only tell whether the team was already full; now the collected
    // size is known and is added. An exact fit passes.
    if (static_cast<double>(collected.bytes) + *space.teamSizeUse > *space.teamSizeMax) return base::fail("团队剩余空间不足");
    TRY(ctx.check());

    std::string folder = input.ParentID;
    if (!folder.empty()) {
        TRY_ASSIGN(const Item item, request<Item>(ctx, "POST", "/anynode/get", json{{"lv", "base"}, {"projectId", projectId}, {"id", folder}}));
        // The id comes from the caller, so it is confirmed to be a folder of this very project
        // before anything is stored under it.
        if (!item.IsDir || item.ProjectID != projectId) return base::fail("目标文件夹不存在或不属于此项目");
    } else {
        json body{{"name", "[default-unorganizedDir]"}, {"lv", "base"}, {"projectId", projectId}};
        TRY_ASSIGN(const NodeID node, request<NodeID>(ctx, "POST", "/anynode/use-default-node", body));
        if (!isUUID(node.id)) return base::fail("无法取得未整理文件夹");
        folder = node.id;
    }

    // This has to wait until the folder is settled, as names are compared only within it. The new
    // name goes into the node and the result.
    if (input.AvoidNameConflict) {
        auto listed = List(ctx, "/anynode/list", Filter{{"projectId", projectId}, {"id", folder}, {"lv", "mini"}});
        if (!listed) return base::fail(base::Error::wrap("无法检查同名原型：", listed.error()));
        std::set<std::string> taken;
        for (const Item& item : *listed) taken.insert(item.Name);
        name = UniqueName(name, taken);
    }

    report(progress, {"packing", "正在打包小文件", 0.06, static_cast<int>(collected.files.size()), static_cast<std::int64_t>(collected.bytes)});
    // Packing lets go of the small files' bytes, but the large files are still viewed inside
    // `collected`, which must stay unchanged until the last one is sent.
    TRY_ASSIGN(const packed packedFiles, pack(ctx, collected.files));
    std::int64_t total = 0;
    // Counts the bytes that travel, with the archive at its packed size, so `total` can differ
    // from `collected.bytes`. Progress, the node's size and the result use it.
    for (const auto& f : packedFiles.files) total += static_cast<std::int64_t>(f.bytes.size());

    nlohmann::ordered_json filesJSON;
    filesJSON["__overwrite__"] = true;
    std::int64_t sent = 0;
    // Declared after `packedFiles` and so destroyed first: on an early return the workers are
    // joined before the bytes they read go away.
    digestsAhead sums(ctx, packedFiles.files);
    for (std::size_t i = 0; i < packedFiles.files.size(); ++i) {
        const packedFile& file = packedFiles.files[i];
        TRY(ctx.check());
        const std::string detail = "正在上传 " + file.name;
        report(progress, {"uploading", detail, uploadFraction(sent, total), 0, 0});
        TRY_ASSIGN(const blobDigests fileSums, sums.get(i));
        std::function<void(std::int64_t)> sending;
        std::function<void(int)> retrying;
        std::atomic<std::int64_t> blobSent = 0;  // written on the sending side, read here before a retry
        if (progress) {
            // `before` is a copy of the bytes of the files already finished, while `n` counts
            // within the current file, so their sum is the overall position.
            sending = [&, before = sent](std::int64_t n) {
                blobSent = n;
                report(progress, {"uploading", detail, uploadFraction(before + n, total), 0, 0});
            };
            retrying = [&, before = sent](int n) {
                // Reports the last position reached, so the ring stands still while the retry
                // message is shown.
                report(progress, {"uploading", fmt::format("上传中断，正在重试（第 {} 次）…", n), uploadFraction(before + blobSent, total), 0, 0});
            };
        }
        TRY_ASSIGN(const std::string address, sendBlob(ctx, file.bytes, fileSums, file.contentType, sending, projectId, retrying));
        filesJSON[file.name] = {{"url", address}, {"size", file.bytes.size()}};
        sent += static_cast<std::int64_t>(file.bytes.size());
    }
    TRY(ctx.check());

    report(progress, {"saving", "正在保存到Tessra", 0.97, 0, 0});
    // One clock reading serves the creation, modification and upload dates, so they agree.
    auto now = std::chrono::system_clock::now();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    nlohmann::ordered_json node;
    node["id"] = UUID();
    node["projectId"] = projectId;
    node["parentId"] = folder;
    node["name"] = name;
    node["type"] = "webDir";
    node["isDir"] = false;
    node["size"] = total;
    node["files"] = std::move(filesJSON);
    node["preview"] = nlohmann::ordered_json::object();
    node["cmodif"] = millis;
    node["modif"] = millis;
    node["key"] = "tessra-drop:" + input.JobID;
    node["meta"] = {{"ext", "axure-web"}, {"metaVer", 2}, {"uploadDate", rfc3339(now)}, {"uploadUserId", Auth.User.ID}, {"fileName", name}};
    nlohmann::ordered_json body{{"projectId", projectId}, {"nodes", nlohmann::ordered_json::array({std::move(node)})},
                                {"uniqueBy", input.Overwrite ? "name" : "key"}};

    // Once the save request has gone out, a failure does not show whether the node was stored, as
    // the answer alone may have been lost. Such errors carry their own payload type, so a caller
    // can tell them from failures where nothing was saved.
    auto unconfirmed = [](const base::Error& cause) {
        return base::fail(base::Error::withPayload("保存结果未确认，请先到Tessra检查原型：" + cause.text(), SaveUnconfirmedError{cause}, cause));
    };
    SaveAnswer saved;
    if (auto r = request(ctx, "POST", "/anynode/set", body, saved); !r) return unconfirmed(r.error());
    std::vector<std::string> ids = saved.updateIds;
    // Updated ids come before created ones, so the first is the updated node if there is one. An
    // empty list or a malformed first id counts as unconfirmed, too.
    ids.insert(ids.end(), saved.createIds.begin(), saved.createIds.end());
    if (ids.empty() || !isUUID(ids.front())) return unconfirmed(base::Error("未收到保存成功确认"));

    Result result;
    result.URL = WebURL + "/project/" + projectId + "/" + folder + "/" + ids.front();
    result.ID = ids.front();
    result.Count = static_cast<int>(collected.files.size());
    result.PageCount = static_cast<int>(input.Preview.Pages.size());
    result.Bytes = total;
    result.Name = name;
    return result;
}

}  // namespace tessra
