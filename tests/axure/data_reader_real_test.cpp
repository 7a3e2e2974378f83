// Every data file of the real Axure exports (RP 7 to 10, plain and compressed) must parse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "axure/data_reader.h"

namespace {

namespace fs = std::filesystem;

// Parses the data files of real exports, one folder per export, and checks that each yields a
// sitemap or a page's package id. The environment variable takes precedence over the path compiled
// in. If the folder does not exist the tests are skipped, but if it exists and holds no exports
// they fail.
fs::path fixtureRoot() {
    if (const char* dir = std::getenv("TESSRA_AXURE_FIXTURES")) return dir;
    return TESSRA_AXURE_FIXTURES;
}

// Binary mode keeps the bytes as exported. A file that cannot be opened gives an empty string, not
// an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Sorted because directory iteration has no fixed order.
std::vector<fs::path> exports() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(fixtureRoot())) {
        if (entry.is_directory()) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

class RealAxureData : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test bodies from iterating a missing folder, which would throw.
        if (!fs::is_directory(fixtureRoot())) {
            GTEST_SKIP() << "real Axure data not found at " << fixtureRoot()
                         << " (set TESSRA_AXURE_FIXTURES to its folder)";
        }
    }
};

TEST_F(RealAxureData, DocumentsHaveASitemap) {
    int documents = 0;
    for (const auto& dir : exports()) {
        SCOPED_TRACE(dir.filename().string());
        auto doc = axure::ParseData(readFile(dir / "data" / "document.js"), "loadDocument");
        ASSERT_TRUE(doc.has_value()) << doc.error().text();
        EXPECT_TRUE(doc->get("sitemap").get("rootNodes").isList());
        ++documents;
    }
    // Without this, an empty folder would pass with nothing parsed.
    EXPECT_GT(documents, 0);
}

TEST_F(RealAxureData, PagesHaveAPackageId) {
    int pages = 0;
    for (const auto& dir : exports()) {
        for (const auto& page : fs::directory_iterator(dir / "files")) {
            fs::path file = page.path() / "data.js";
            // Folders without a data.js are passed over, not failed.
            if (!fs::is_regular_file(file)) continue;
            SCOPED_TRACE(file.string());
            auto data = axure::ParseData(readFile(file), "loadCurrentPage");
            ASSERT_TRUE(data.has_value()) << data.error().text();
            EXPECT_FALSE(data->get("page").get("packageId").text().empty());
            ++pages;
        }
    }
    EXPECT_GT(pages, 0);
}

}  // namespace
