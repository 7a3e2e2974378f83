// Arbitrary references resolved against a fixed document and root: a path that resourceURL returns must
// be accepted by safePath and, joined back onto the root, must stay below it on the same server.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "axure/fetch.h"
#include "base/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view reference(reinterpret_cast<const char*>(data), size);
    static const std::string root = "http://127.0.0.1:32767/proj/";
    static const std::string base = "http://127.0.0.1:32767/proj/files/home/styles.css";

    std::string path = axure::resourceURL(reference, base, root);
    if (path.empty()) return 0;
    if (!axure::safePath(path)) __builtin_trap();
    for (std::string_view segment : {std::string_view(".."), std::string_view(".")}) {
        for (std::size_t pos = 0; (pos = path.find(segment, pos)) != std::string::npos; ++pos) {
            bool starts = pos == 0 || path[pos - 1] == '/';
            bool ends = pos + segment.size() == path.size() || path[pos + segment.size()] == '/';
            if (starts && ends) __builtin_trap();
        }
    }
    auto joined = base::parseUrl(axure::absolute(root, path));
    if (!joined || joined->host != "127.0.0.1:32767" || joined->scheme != "http" || !joined->path.starts_with("/proj/")) {
        __builtin_trap();
    }
    return 0;
}
