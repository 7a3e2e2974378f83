// Arbitrary bytes as an update feed and the package it names: the input up to its first NUL byte is
// the feed's text, the rest the package. Reading the feed never fails other than with an error; a feed
// that reads has a version that compares as one, an address and a signature; the signature check
// accepts the package only as signed by the key that the feed's "notes" name (or the fixed key below),
// and never one changed by a single bit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/feed.h"
#include "update/signature.h"
#include "update/version.h"

namespace {

// A public key whose private half was thrown away after signing the corpus's packages.
constexpr std::string_view fixedKey = "7NLf6UKNEcMSp9SFy+FUlhpV4ebvUT4VuCP0B1eHym8=";

void checkSignature(std::string_view key, std::string_view signature, std::string package) {
    if (!update::verifySignature(key, signature, package)) return;
    if (package.empty()) package.push_back('\0');
    else package.back() = static_cast<char>(package.back() ^ 1);
    if (update::verifySignature(key, signature, package)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    const std::string_view text = input.substr(0, split);
    const std::string package(input.substr(std::min(split + 1, input.size())));
    auto feed = update::parseFeed(text);
    if (!feed) {
        checkSignature(fixedKey, text, package);  // the bytes as a signature, too
        return 0;
    }
    if (!update::parseVersion(feed->version) || feed->url.empty() || feed->signature.empty()) __builtin_trap();
    if (update::isNewer(feed->version, feed->version)) __builtin_trap();
    if (update::isNewer(feed->version, "0.1.0") && update::isNewer("0.1.0", feed->version)) __builtin_trap();
    checkSignature(fixedKey, feed->signature, package);
    if (!feed->notes.empty()) checkSignature(feed->notes, feed->signature, package);
    return 0;
}
