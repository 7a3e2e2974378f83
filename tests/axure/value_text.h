// A compact, deterministic text form of a value for assertions: JSON-like, object keys in byte order,
// numbers in their shortest form.
#pragma once

#include <fmt/format.h>

#include <string>

#include "axure/value.h"

namespace axure::testing {

inline std::string show(const Value& v) {
    switch (v.kind()) {
        case Kind::Nothing: return "null";
        case Kind::Boolean: return v.boolean() ? "true" : "false";
        case Kind::Number: return fmt::format("{}", v.number());
        case Kind::Text: return fmt::format("\"{}\"", v.text());
        case Kind::List: {
            std::string out = "[";
            for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + show(v[i]);
            return out + "]";
        }
        case Kind::Object: {
            std::string out = "{";
            bool first = true;
            for (auto key : v.keys()) {
                out += fmt::format("{}{}:{}", first ? "" : ",", key, show(v.get(key)));
                first = false;
            }
            return out + "}";
        }
    }
    return "?";
}

}  // namespace axure::testing
