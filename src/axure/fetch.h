// Paths of a prototype's resources, and the error of a resource that a preview server refused.
#pragma once

#include <string>
#include <string_view>

namespace axure {

// A response whose status is not 200. Its error text is "无法读取原型资源：<Path>（<Status>）".
struct resourceError {
    int Status;
    std::string Path;  // the requested path, percent-decoded
};

// `relative` (a path, taken literally: "?" and "#" belong to it) resolved against `base`.
std::string absolute(std::string_view base, std::string_view relative);

// The path relative to `root` of the resource that `reference` (as found in the document at `base`)
// names, or "" when it is not a collectable resource of this prototype.
std::string resourceURL(std::string_view reference, std::string_view base, std::string_view root);

// Whether `path` may name a file inside the collected prototype.
bool safePath(std::string_view path);

}  // namespace axure
