#include "tessra/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

namespace tessra {
namespace {

constexpr std::size_t decodeLimit = 16 << 20;
constexpr std::size_t discardLimit = 1 << 20;
constexpr int pageSize = 100;
constexpr int maxPages = 1000;
// A list ends within 1000 pages of 100 entries; a service that sends larger pages gets no more room.
constexpr std::size_t maxEntries = std::size_t{pageSize} * maxPages;
// The answers of one list together: the entries are kept, so the bytes a service sends must be bounded
// as a whole, not only per page (real lists are far smaller).
constexpr std::size_t maxListBytes = 32 << 20;

bool onlySpace(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Reads the first JSON value of `text`; bytes after it are not looked at. The parser's message can quote
// the bytes it stopped at, which may belong to a secret, so the error gives only the position.
base::Result<nlohmann::json> decodeFirstValue(const std::string& text) {
    if (onlySpace(text)) return base::fail(base::Error::withCause("服务返回的内容为空", base::http::EndOfStream));
    std::istringstream in(text);
    nlohmann::json j;
    try {
        in >> j;
    } catch (const nlohmann::json::parse_error& e) {
        return base::fail(fmt::format("服务返回的内容不是有效的JSON（第{}字节）", e.byte));
    } catch (const nlohmann::json::exception&) {
        return base::fail("服务返回的内容不是有效的JSON");
    }
    return j;
}

}  // namespace

std::string HTTPError::Error() const {
    if (Status == 401) return "登录已失效，请重新登录";
    if (Status == 403) return "没有操作权限";
    return fmt::format("服务请求失败（{}）", Status);
}

Client NewClient(const Settings& settings, const Auth& auth) {
    Client c{.HTTP = base::http::Client(std::chrono::seconds(120))
                         .withRedirectPolicy([](const base::Url&, const std::vector<base::Url>&) -> base::Result<bool> {
                             return false;  // hand the redirect back; `request` turns it into an HTTPError
                         })};
    c.Settings = settings;
    c.Auth = auth;
    std::tie(c.APIURL, c.WebURL, c.FSURL) = settings.Servers();
    return c;
}

base::Result<nlohmann::json> Client::exchange(const base::Context& ctx, std::string_view method, std::string_view path,
                                              const nlohmann::ordered_json& body, bool decode,
                                              std::size_t* listBudget) const {
    std::string bytes;
    try {
        bytes = body.dump();
    } catch (const nlohmann::json::exception& e) {
        return base::fail(e.what());  // invalid UTF-8 in the caller's value
    }

    base::http::Request req;
    req.method = std::string(method);
    req.url = APIURL + std::string(path);
    req.headers.emplace_back("Content-Type", "application/json");
    if (!Auth.Token.empty()) req.headers.emplace_back("Authorization", "Bearer " + Auth.Token);
    req.body = base::http::Body::text(std::move(bytes));

    const std::size_t limit = decode ? decodeLimit : discardLimit;
    auto res = HTTP.send(ctx, req, listBudget ? std::min(limit, *listBudget) : limit);
    if (!res) return base::fail(base::Error::wrap("无法连接Tessra服务：", res.error()));
    if (res->status < 200 || res->status >= 300) {
        HTTPError he{res->status};
        return base::fail(base::Error::withPayload(he.Error(), he));
    }
    if (listBudget) {
        if (res->truncated) return base::fail("列表过大");
        *listBudget -= res->body.size();
    }
    if (!decode) {
        if (res->bodyError) return base::fail(*res->bodyError);
        return nlohmann::json(nullptr);
    }
    auto j = decodeFirstValue(res->body);
    if (!j && res->bodyError) return base::fail(*res->bodyError);
    return j;
}

base::Result<void> Client::request(const base::Context& ctx, std::string_view method, std::string_view path,
                                   const nlohmann::ordered_json& body) const {
    TRY(exchange(ctx, method, path, body, false));
    return {};
}

base::Result<std::vector<Item>> Client::List(const base::Context& ctx, std::string_view path, Filter filter) const {
    std::vector<Item> all;
    std::size_t budget = maxListBytes;
    for (int page = 0; page < maxPages; ++page) {
        filter["pageIndex"] = page;
        filter["limit"] = pageSize;
        filter["sort"] = "name";
        TRY_ASSIGN(const nlohmann::json json, exchange(ctx, "POST", path, nlohmann::json(filter), true, &budget));
        ListPage answer{};
        TRY(decodeJSON(json, answer));
        if (!answer.list) return base::fail("服务返回的列表格式不正确");
        std::size_t got = answer.list->size();
        if (all.size() + got > maxEntries) return base::fail("列表过大");
        all.insert(all.end(), std::make_move_iterator(answer.list->begin()), std::make_move_iterator(answer.list->end()));
        if (got < static_cast<std::size_t>(pageSize)) return all;
        if (answer.hasMore && !*answer.hasMore) return all;
        if (answer.total && static_cast<std::int64_t>(all.size()) >= *answer.total) return all;
    }
    return base::fail("列表过大");
}

}  // namespace tessra
