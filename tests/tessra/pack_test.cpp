// Packing a collection: which files go into "__dovo_html.zip", how they are compressed, and that the
// archive opens with the usual tools.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>

#include "support/cancellation.h"
#include "support/temp_dir.h"
#include "support/zip_entries.h"
#include "tessra/upload.h"

namespace {

using namespace tessra;

std::string randomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Lower-case letters and blanks at random: Deflate shrinks them by about a third, after a long search.
std::string randomText(std::mt19937& random, std::size_t size) {
    std::string text(size, ' ');
    for (char& c : text) c = random() % 7 == 0 ? ' ' : static_cast<char>('a' + random() % 26);
    return text;
}

std::string pageText(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "<div class=\"ax_default\" data-label=\"按钮\">$axure.go()</div>\n";
    text.resize(size);
    return text;
}

TEST(Pack, SmallFilesGoIntoTheArchiveInByteOrder) {
    std::map<std::string, std::string> files = {
        {"start.html", "<html>"},
        {"b/edge.png", std::string(204'800, 'e')},
        {"a/over.png", std::string(204'801, 'o')},
        {"empty.css", ""},
        {"Z.js", "upper case sorts first"},
        {"首页.html", "页"},
    };
    base::Context ctx;
    auto collected = files;
    auto p = pack(ctx, collected);
    ASSERT_TRUE(p.has_value()) << p.error().text();
    // The small files' bytes are gone, their paths and the large file stay.
    EXPECT_EQ(collected.size(), files.size());
    EXPECT_EQ(collected["start.html"], "");
    EXPECT_EQ(collected["a/over.png"], files["a/over.png"]);
    ASSERT_EQ(p->files.size(), 2u);
    EXPECT_EQ(p->files[0].name, "__dovo_html.zip");
    EXPECT_EQ(p->files[0].contentType, "application/zip");
    EXPECT_EQ(p->files[1].name, "a/over.png");
    EXPECT_EQ(p->files[1].bytes, files["a/over.png"]);
    EXPECT_EQ(p->files[1].contentType, "image/png");

    std::vector<std::string> order;
    for (const auto& e : testsupport::zipEntries(std::string(p->files[0].bytes))) {
        SCOPED_TRACE(e.name);
        order.push_back(e.name);
        EXPECT_EQ(e.bytes, files[e.name]);
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
        // No modification time: the DOS fields hold their earliest value, 1980-01-01 00:00.
        std::tm local{};
        localtime_r(&e.mtime, &local);
        EXPECT_EQ(local.tm_year, 80);
        EXPECT_EQ(local.tm_mon, 0);
        EXPECT_EQ(local.tm_mday, 1);
        EXPECT_EQ(local.tm_hour * 60 + local.tm_min, 0);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Z.js", "b/edge.png", "empty.css", "start.html", "首页.html"}));
    auto again = pack(ctx, collected = files);
    EXPECT_EQ(again->files[0].bytes, p->files[0].bytes);
}

TEST(Pack, OnlyLargeFilesMakeNoArchive) {
    std::map<std::string, std::string> files = {{"a.png", std::string(300'000, 'a')}, {"b.mp4", std::string(250'000, 'b')}};
    auto p = pack(base::Context(), files);
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->files.size(), 2u);
    EXPECT_EQ(p->files[0].name, "a.png");
    EXPECT_EQ(p->files[1].name, "b.mp4");
    EXPECT_EQ(p->archive, nullptr);
}

// Bytes that do not shrink (images are compressed by their formats) are kept as they are, in stored
// Deflate blocks; text is compressed. Either way the same files make the same archive.
TEST(Pack, StoresWhatDoesNotShrinkAndCompressesText) {
    std::mt19937 random(7);
    struct Case {
        std::string path;
        std::string bytes;
        double mostRatio, leastRatio;  // compressed size / size
    } cases[] = {
        {"images/photo.jpg", randomBytes(random, 150'000), 1.001, 1.0},
        {"files/page/data.js", pageText(180'000), 0.05, 0},
        {"files/notes.txt", randomText(random, 100'000), 0.75, 0.5},
        {"images/half.png", pageText(60'000) + randomBytes(random, 60'000), 0.6, 0.4},  // half its middle is text
    };
    std::map<std::string, std::string> files;
    for (const auto& c : cases) files[c.path] = c.bytes;
    auto collected = files;
    auto p = pack(base::Context(), collected);
    ASSERT_TRUE(p.has_value()) << p.error().text();
    auto entries = testsupport::zipEntries(std::string(p->files[0].bytes));
    ASSERT_EQ(entries.size(), std::size(cases));
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        const auto& c = *std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) { return c.path == e.name; });
        EXPECT_EQ(e.bytes, c.bytes);
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
        double ratio = static_cast<double>(e.compressedSize) / static_cast<double>(c.bytes.size());
        EXPECT_LE(ratio, c.mostRatio);
        EXPECT_GE(ratio, c.leastRatio);
    }
    for (int i = 0; i < 3; ++i) {
        auto again = pack(base::Context(), collected = files);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->files[0].bytes, p->files[0].bytes);
    }
}

struct run {
    int status;
    std::string out;
};

run command(const std::string& line) {
    FILE* pipe = ::popen((line + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Info-ZIP's unzip tests every entry's bytes against its CRC; Python's zipfile reads the entries' names,
// methods and times, and their bytes where the listing gives them (reading 70,000 entries one by one
// would take it seconds: libzip compares those). More than 65,535 entries take the ZIP64 end records.
TEST(Pack, TheArchiveOpensWithTheUsualTools) {
    if (command("command -v unzip").status != 0 || command("command -v python3").status != 0) {
        GTEST_SKIP() << "unzip or python3 is not installed";
    }
    std::mt19937 random(7);
    std::map<std::string, std::string> mixed = {
        {"start.html", pageText(5'000)},        {"images/a.png", randomBytes(random, 200'000)},
        {"首页.html", pageText(70'000)},        {"files/首页/data.js", randomText(random, 130'000)},
        {"empty.css", ""},                       {"resources/x y.js", "var a = 1;"},
    };
    std::map<std::string, std::string> many;
    for (int i = 0; i < 70'000; ++i) many["p/" + std::to_string(i) + ".js"] = std::to_string(i);

    testsupport::TempDir dir;
    for (const auto* files : {&mixed, &many}) {
        SCOPED_TRACE(files->size());
        const bool listBytes = files == &mixed;
        auto collected = *files;
        auto p = pack(base::Context(), collected);
        ASSERT_TRUE(p.has_value()) << p.error().text();
        const std::string archive(p->files[0].bytes);
        const auto archivePath = dir.path() / "archive.zip";
        const auto listing = dir.path() / "files.txt";
        std::ofstream(archivePath, std::ios::binary) << archive;
        {
            // Each file as its path, then a tab and its bytes in hexadecimal when they are listed.
            std::ofstream out(listing, std::ios::binary);
            for (const auto& [path, bytes] : *files) {
                out << path;
                if (listBytes) {
                    out << '\t';
                    for (unsigned char c : bytes) out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
                }
                out << '\n';
            }
        }
        if (!listBytes) {
            auto entries = testsupport::zipEntries(archive);
            ASSERT_EQ(entries.size(), files->size());
            for (const auto& e : entries) ASSERT_EQ(e.bytes, files->at(e.name)) << e.name;
        }
        auto tested = command("unzip -tqq '" + archivePath.string() + "'");
        EXPECT_EQ(tested.status, 0) << tested.out;
        auto read = command("python3 -c '"
                            "import sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "expected = [l.split(\"\\t\") for l in open(sys.argv[2], encoding=\"utf-8\").read().splitlines()]\n"
                            "infos = z.infolist()\n"
                            "assert [i.filename for i in infos] == [e[0] for e in expected], \"order\"\n"
                            "for i, e in zip(infos, expected):\n"
                            "    assert i.compress_type == zipfile.ZIP_DEFLATED, e[0]\n"
                            "    assert i.date_time == (1980, 1, 1, 0, 0, 0), e[0]\n"
                            "    assert len(e) == 1 or z.read(i).hex() == e[1], e[0]\n"
                            "' '" + archivePath.string() + "' '" + listing.string() + "'");
        EXPECT_EQ(read.status, 0) << read.out;
    }
}

TEST(Pack, CancellationStopsIt) {
    // 40 MB of text that takes Deflate a while: packing lasts long enough to be cancelled in the middle,
    // and the archive's reservation of as much, let go on the way out, stays quick to free under ASan.
    std::map<std::string, std::string> files;
    std::mt19937 random(7);
    const std::string text = randomText(random, 400'000);
    for (int i = 0; i < 200; ++i) files["f" + std::to_string(i) + ".js"] = text.substr(i * 997, 200'000);
    base::Context ended = base::Context::withCancel(base::Context());
    ended.cancel();
    auto p = pack(ended, files);
    ASSERT_FALSE(p.has_value());
    EXPECT_TRUE(is(p.error(), base::Canceled));

    std::atomic<bool> began{false};
    testsupport::expectPromptCancellation(
        [&](const base::Context& ctx) {
            began = true;
            return pack(ctx, files);  // lets go only of what it has packed
        },
        testsupport::settled([&] { return began.load(); }, std::chrono::milliseconds(20)));
}

}  // namespace
