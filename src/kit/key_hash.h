#pragma once
// The hash of an identity key given to Ui::key; the harness finds keyed elements by the same hash.
// Integers hash their eight bytes and strings their text, so key(42) and key("42") differ.
#include <cstdint>
#include <string_view>

namespace kit {

constexpr std::uint64_t fnv1a64(const void* data, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}
inline std::uint64_t keyHash(std::uint64_t k) {
    return fnv1a64(&k, sizeof k);
}
inline std::uint64_t keyHash(std::string_view k) {
    return fnv1a64(k.data(), k.size());
}

}  // namespace kit
