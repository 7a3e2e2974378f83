// Finding the files a prototype's HTML, CSS, JavaScript and JSON refer to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace axure {

// Limits of one collection.
inline constexpr std::size_t fileLimit = 200ull * 1024 * 1024;
inline constexpr std::uint64_t totalLimit = 350ull * 1024 * 1024;
inline constexpr std::size_t maxPaths = 6000;

// What a prototype without an index.html gets: a page that sends the browser on to start.html.
inline constexpr std::string_view indexStub =
    R"(<!doctype html><meta charset="utf-8"><script>location.replace("start.html"+location.search+location.hash)</script>)";

// The paths relative to `root` that `text`, the file at `path`, refers to: sorted, each once.
std::vector<std::string> references(std::string_view text, std::string_view path, std::string_view root);

// Whether `path` lies below "googlefonts/" (any letter case), whose files a prototype may lack.
bool googleFontFallback(std::string_view path);

}  // namespace axure
