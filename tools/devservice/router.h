// Which handler answers a request: paths (exact, or a prefix ending in "/"; an exact path wins) with
// the methods each accepts. A path that no route names is 404; a named path asked with another method
// is 405 with the methods it accepts in "Allow". Both answer with `refuse`, so every server keeps its
// own error form.
#pragma once

#include <string>
#include <vector>

#include "http_server.h"

namespace devservice {

class Router {
public:
    // `refuse(res, status, message)` writes a refusal in the server's own form.
    using Refusal = std::function<void(HttpResponse&, int status, const std::string& message)>;
    explicit Router(Refusal refuse) : refuse_(std::move(refuse)) {}

    void add(std::string method, std::string path, HttpHandler handler);
    // Every path that starts with `prefix`.
    void addPrefix(std::string method, std::string prefix, HttpHandler handler);

    void operator()(const HttpRequest& req, HttpBody& body, HttpResponse& res) const;

private:
    struct Route {
        std::string method, path;
        bool prefix;
        HttpHandler handler;
        bool matches(const std::string& p) const { return prefix ? p.starts_with(path) : p == path; }
    };
    std::vector<Route> routes_;
    Refusal refuse_;
};

}  // namespace devservice
