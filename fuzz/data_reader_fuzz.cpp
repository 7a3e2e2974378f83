// Feeds arbitrary bytes to ParseData under both call names, and to the reader on its own (as for
// the PREVIEW_INFO object of start.html). Any abort must come back as an error value; a returned
// value must be an object whose members can all be walked.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "axure/data_reader.h"

namespace {

// Dictionary entries can nest lists and objects without bound, and an entry used twice on each level
// stands at exponentially many places, so the walk stops at a fixed depth and after a fixed number of
// values.
std::size_t walk(const axure::Value& v, int depth, std::size_t& budget) {
    if (depth > 200 || budget == 0) return 0;
    --budget;
    std::size_t n = 1;
    if (v.isList()) {
        for (std::size_t i = 0; i < v.size(); ++i) n += walk(v[i], depth + 1, budget);
    } else if (v.isObject()) {
        auto keys = v.keys();
        for (std::size_t i = 1; i < keys.size(); ++i) {
            if (!(keys[i - 1] < keys[i])) __builtin_trap();  // keys sorted and unique
        }
        for (auto key : keys) n += walk(v.get(key), depth + 1, budget);
    } else if (v.isText()) {
        volatile char sink = v.text().empty() ? 0 : v.text().back();
        (void)sink;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* call : {"loadDocument", "loadCurrentPage"}) {
        auto result = axure::ParseData(text, call);
        if (result) {
            if (!result->isObject()) __builtin_trap();
            std::size_t budget = 1'000'000;
            walk(*result, 0, budget);
        } else if (result.error().text().empty()) {
            __builtin_trap();
        }
    }
    try {
        axure::reader r(text);
        std::size_t budget = 1'000'000;
        walk(r.value(0), 0, budget);
    } catch (const axure::readAbort& abort) {
        if (abort.text.empty()) __builtin_trap();
    }
    return 0;
}
