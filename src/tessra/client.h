// The service client: JSON requests with the bearer token, status errors, paged lists, browser login.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/http.h"
#include "tessra/blob_transfer.h"
#include "tessra/item.h"
#include "tessra/json_decode.h"
#include "tessra/state.h"

namespace axure {
struct Collector;
}

namespace tessra {

struct PendingLogin;
struct UploadInput;
struct Progress;
struct Result;
struct blobDigests;

// A service status outside 200 to 299, attached as the payload of the error that `request` returns.
struct HTTPError {
    int Status = 0;
    // "登录已失效，请重新登录" (401), "没有操作权限" (403), else "服务请求失败（<status>）".
    std::string Error() const;
};

// Filter keys of a list request; the paging keys are set by `List`.
using Filter = std::map<std::string, nlohmann::json>;

class Client {
public:
    using Clock = std::chrono::steady_clock;

    base::http::Client HTTP;          // 120 s per exchange, redirects handed back, not followed
    ::tessra::Settings Settings{};
    ::tessra::Auth Auth{};
    std::string APIURL{};             // API base
    std::string WebURL{};             // web-site base
    std::string FSURL{};              // file-service base
    BlobTransfer Blobs{};             // stall limit and retries of the PUTs to object storage
    // The clock that decides whether a pending login has expired.
    std::function<Clock::time_point()> Now = [] { return Clock::now(); };

    // One API call: `body` (null when there is none; its keys go out in their order) is sent as JSON to
    // APIURL + `path`; the answer is decoded into `result`, whose fields the answer's keys overwrite.
    // Transport failures come as "无法连接Tessra服务：…" with the cause attached, a status outside 2xx
    // as an HTTPError, an empty answer as a decoding error that wraps base::http::EndOfStream.
    template <class T>
    base::Result<void> request(const base::Context& ctx, std::string_view method, std::string_view path,
                               const nlohmann::ordered_json& body, T& result) const {
        TRY_ASSIGN(const nlohmann::json answer, exchange(ctx, method, path, body, true));
        return decodeJSON(answer, result);
    }
    // The same into a new T: `TRY_ASSIGN(auto item, c.request<Item>(ctx, "POST", "/anynode/get", body))`.
    template <class T>
    base::Result<T> request(const base::Context& ctx, std::string_view method, std::string_view path,
                            const nlohmann::ordered_json& body) const {
        T result{};
        TRY(request(ctx, method, path, body, result));
        return result;
    }
    // The same without a result: up to 1 MiB of the answer is read and dropped.
    base::Result<void> request(const base::Context& ctx, std::string_view method, std::string_view path,
                               const nlohmann::ordered_json& body = nullptr) const;

    // Every entry of a paged list, pages of 100 sorted by name, at most 1000 pages and 32 MiB of answers.
    base::Result<std::vector<Item>> List(const base::Context& ctx, std::string_view path, Filter filter = {}) const;

    // Publishes one previewed prototype into a project folder; `progress` may be empty and is called from
    // this task and from the HTTP client's sending side.
    base::Result<::tessra::Result> Upload(const base::Context& ctx, const axure::Collector& collector,
                                          const std::function<void(const Progress&)>& progress, UploadInput input) const;

    // Stores one blob in object storage through a ticket of the service; returns its address on the
    // file service. `progress` receives the bytes of this blob sent so far, a count that never goes back
    // (bytes sent again by a retry are not counted again); `retrying`, if given, the number of a retry
    // (from 1) before its wait.
    base::Result<std::string> uploadBlob(const base::Context& ctx, std::string_view bytes, std::string_view type,
                                         const std::function<void(std::int64_t)>& progress, std::string_view projectId,
                                         const std::function<void(int)>& retrying = {}) const;

    // One poll of a browser login: a complete Auth, or ErrLoginPending while the web side has not
    // confirmed, or another error.
    base::Result<::tessra::Auth> CompleteLogin(const base::Context& ctx, const PendingLogin& pending) const;

private:
    // `uploadBlob` on checksums already computed: the ticket, then the PUT and its retries.
    base::Result<std::string> sendBlob(const base::Context& ctx, std::string_view bytes, const blobDigests& sums, std::string_view type,
                                       const std::function<void(std::int64_t)>& progress, std::string_view projectId,
                                       const std::function<void(int)>& retrying) const;
    // Sends the request and returns the decoded answer when `decode` is set, else null. With `listBudget`,
    // the answer may take at most that many bytes, which it then uses up; a longer one is "列表过大".
    base::Result<nlohmann::json> exchange(const base::Context& ctx, std::string_view method, std::string_view path,
                                          const nlohmann::ordered_json& body, bool decode,
                                          std::size_t* listBudget = nullptr) const;
};

// A client for the given settings and account, with the bases of the settings' mode.
Client NewClient(const Settings& settings, const Auth& auth);

}  // namespace tessra
