#include "update/version.h"

#include <algorithm>

namespace update {

std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    std::vector<std::uint32_t> parts;
    for (;;) {
        const std::size_t dot = std::min(text.find('.'), text.size());
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || part.size() > 9 || parts.size() == 8) return std::nullopt;
        std::uint32_t value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        parts.push_back(value);
        if (dot == text.size()) return parts;
        text.remove_prefix(dot + 1);
    }
}

bool isNewer(std::string_view candidate, std::string_view current) {
    auto a = parseVersion(candidate);
    auto b = parseVersion(current);
    if (!a || !b) return false;
    const std::size_t n = std::max(a->size(), b->size());
    a->resize(n, 0);
    b->resize(n, 0);
    return *a > *b;
}

}  // namespace update
