// Arbitrary bytes read as each kind of file whose references are followed: every path found must be a
// safe, sorted, unique path below the root.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "axure/collect.h"
#include "axure/fetch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::string root = "http://127.0.0.1:32767/";
    for (const char* path : {"page_1.html", "files/page_1/styles.css", "files/page_1/data.js", "data/document.js", "x.json"}) {
        auto found = axure::references(text, path, root);
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!axure::safePath(found[i])) __builtin_trap();
            if (i > 0 && !(found[i - 1] < found[i])) __builtin_trap();
        }
    }
    return 0;
}
