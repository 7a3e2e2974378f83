/*
 * Keeps routes in the order they were added and hands a request to the first one whose path and
 * method both fit. When the path fits but no method does, the methods met on the way are gathered
 * for the refusal.
 */
#include "router.h"

#include <algorithm>

namespace devservice {

void Router::add(std::string method, std::string path, HttpHandler handler) {
    routes_.push_back(Route{std::move(method), std::move(path), false, std::move(handler)});
}

void Router::addPrefix(std::string method, std::string prefix, HttpHandler handler) {
    routes_.push_back(Route{std::move(method), std::move(prefix), true, std::move(handler)});
}

void Router::operator()(const HttpRequest& req, HttpBody& body, HttpResponse& res) const {
    // A path that a route names exactly is answered by those routes alone, never by a prefix.
    const bool exact = std::any_of(routes_.begin(), routes_.end(), [&](const Route& r) { return !r.prefix && r.path == req.path; });
    std::string allowed;
    for (const auto& r : routes_) {
        // Skips routes of the other kind: when an exact path matched, only exact routes count,
        // otherwise only prefixes.
        if (r.prefix == exact || !r.matches(req.path)) continue;
        if (r.method == req.method) return r.handler(req, body, res);
        if (allowed.find(r.method) == std::string::npos) allowed += (allowed.empty() ? "" : ", ") + r.method;
    }
    if (allowed.empty()) return refuse_(res, 404, "not found");
    refuse_(res, 405, "method not allowed");
    res.setHeader("Allow", allowed);
}

}  // namespace devservice
