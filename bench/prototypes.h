// Prototypes of the shapes that benchmarks measure: the synthetic pages of the preview simulator with
// many generated files referenced from them.
#pragma once

#include <cstddef>
#include <random>
#include <string>

#include "preview_sim.h"

namespace benchsupport {

// `pages` synthetic pages, each showing `imagesPerPage` images of `imageBytes` random (incompressible)
// bytes.
inline previewsim::Files imagePrototype(int pages, int imagesPerPage, std::size_t imageBytes) {
    auto files = previewsim::synthetic({.pages = pages, .folders = 1, .chineseNames = false});
    std::mt19937 rng(11);
    for (int p = 1; p <= pages; ++p) {
        std::string& html = files.at("page_" + std::to_string(p) + ".html");
        std::string images;
        for (int i = 0; i < imagesPerPage; ++i) {
            std::string path = "images/page_" + std::to_string(p) + "/photo" + std::to_string(i) + ".png";
            std::string bytes(imageBytes, '\0');
            for (auto& c : bytes) c = static_cast<char>(rng());
            files[path] = std::move(bytes);
            images += "<img src=\"" + path + "\">";
        }
        html.insert(html.rfind("</body>"), images);
    }
    return files;
}

// 50 pages showing 100 images of 20 KiB each: 5,000 files and about 100 MB. start.html also links
// every page, so that a crawler that follows only HTML links (wget) reaches them all.
inline previewsim::Files fiveThousandFiles() {
    constexpr int pages = 50;
    constexpr int imagesPerPage = 100;
    constexpr std::size_t imageBytes = 20 * 1024;
    previewsim::Files files = previewsim::synthetic({.pages = pages, .folders = 2, .chineseNames = false});
    std::string filler(imageBytes, '\0');
    for (int p = 1; p <= pages; ++p) {
        std::string& html = files.at("page_" + std::to_string(p) + ".html");
        std::string images;
        for (int i = 0; i < imagesPerPage; ++i) {
            std::string path = "images/page_" + std::to_string(p) + "/big" + std::to_string(i) + ".png";
            images += "<img src=\"" + path + "\">";
            filler[0] = static_cast<char>(i);
            files[path] = filler;
        }
        html.insert(html.rfind("</body>"), images);
    }
    std::string links;
    for (int p = 1; p <= pages; ++p) links += "<a href=\"page_" + std::to_string(p) + ".html\">" + std::to_string(p) + "</a>";
    std::string& start = files.at("start.html");
    start.insert(start.rfind("</body>"), links);
    return files;
}

}  // namespace benchsupport
