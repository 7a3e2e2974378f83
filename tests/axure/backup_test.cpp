// Naming previews from Axure backups: `.rp` archives written here with libzip into a temporary folder
// shaped like the backup roots, and the backup step of resolveName against the preview simulator.
#include <gtest/gtest.h>
#include <zip.h>

#include <fmt/format.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

#include "support/temp_dir.h"
#include "axure/backup.h"
#include "axure/preview.h"
#include "axure/zip_directory.h"
#include "preview_sim.h"

namespace {

using namespace axure;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The warnings are spelled out here instead of being taken from the code under test, so a change
// of wording there fails these tests.
constexpr const char* unreadable = "无法访问部分 Axure 备份目录，请手动填写名称";
constexpr const char* severalFull = "预览页面匹配到多个文档名称，无法确定当前文档，请手动填写名称";
constexpr const char* partly = "名称来自匹配的本机备份；备份尚未包含全部预览页面，请确认名称";
constexpr const char* none = "未找到与当前预览匹配的 Axure 备份，请手动填写名称";
constexpr const char* severalPartial = "部分页面匹配到多个文档名称，无法确定当前文档，请手动填写名称";

// A page package identifier: 32 lower-case hex digits.
std::string pageId(unsigned n) {
    // The product wraps modulo 2 to the 32nd, which is well defined for unsigned values. For n = 1
    // it gives 3c6ef362. The third group is n itself, so different numbers always give different
    // identifiers.
    unsigned h = (n + 1) * 2654435761u;
    return fmt::format("{:08x}{:08x}{:08x}{:08x}", h, h ^ 0x5bd1e995u, n, h >> 3);
}

// The entry names of a backup holding the pages `ids`, beside a few other entries.
std::vector<std::string> pageEntries(const std::vector<std::string>& ids) {
    // These two entries are not pages. A reader that took identifiers from them would fail the
    // exact set comparison in the BackupPageIds test.
    std::vector<std::string> entries{"Document/document.rpdoc", "Master/3f/3f00aa/master.rppkg"};
    // The folder above the identifier is named after its first two digits, so page 1 is stored
    // below Page/3c/.
    for (const std::string& id : ids) entries.push_back("Page/" + id.substr(0, 2) + "/" + id + "/page.rppkg");
    return entries;
}

// A ZIP archive with one small entry per name.
void writeArchive(const fs::path& path, const std::vector<std::string>& entries) {
    // This helper uses fatal checks, which end only the helper and not the calling test.
    fs::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << error;
    for (const std::string& name : entries) {
        // The last argument leaves the buffer with the caller. That suits a string literal, which
        // is still there when the archive is closed and the data is read.
        zip_source_t* data = zip_source_buffer(archive, "axure", 5, 0);
        ASSERT_NE(data, nullptr);
        // On success the archive takes over the source, so it is not freed here.
        ASSERT_GE(zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // libzip writes the file on closing, so an error in writing shows up here and not when the
    // entries are added.
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

void writeText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

using testsupport::TempDir;

// One thing put below the test folder.
struct Item {
    enum Kind { archive, text, folder, link };
    std::string path;                   // relative to the test folder
    std::vector<std::string> entries{};  // archive: its entry names
    Kind kind = archive;
    std::string target{};                // link: what it points to, relative to the test folder
};

// Leaves the kind at its default, an archive.
Item backup(std::string path, const std::vector<std::string>& ids) { return Item{std::move(path), pageEntries(ids)}; }

// Items are made in the order listed, and missing parent folders are created on the way.
void build(const fs::path& dir, const std::vector<Item>& items) {
    for (const Item& item : items) {
        fs::path path = dir / item.path;
        switch (item.kind) {
            case Item::archive: writeArchive(path, item.entries); break;
            case Item::text: writeText(path, "not a zip archive"); break;
            case Item::folder: fs::create_directories(path); break;
            case Item::link:
                fs::create_directories(path.parent_path());
                // The target is joined to the test folder, so the link resolves no matter how deep
                // it lies.
                fs::create_symlink(dir / item.target, path);
                break;
        }
    }
}

std::string upper(std::string text) {
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The first three are the pages the tests usually sample. The fourth mostly serves as a page
// outside the sample, for backups that should not match or match only in part.
const std::string p1 = pageId(1), p2 = pageId(2), p3 = pageId(3), p4 = pageId(4);

// A time stamp is a dash and 10 to 20 digits right before a lower-case .rp, with optional white
// space around the dash. Nine or 21 digits stay, and only the last stamp goes, so "A - 1 -
// 1700000000123.rp" becomes "A - 1.rp". A name made of nothing but a stamp becomes empty.
TEST(BackupDocumentName, RemovesTheTimeStampThenCleans) {
    struct Case {
        const char* file;
        const char* document;
    } cases[] = {
        {"Shop App - 1700000000123.rp", "Shop App.rp"},
        {"Shop App.rp", "Shop App.rp"},
        {"Shop-1700000000123.rp", "Shop.rp"},
        {"Shop \t-  12345678901234567890.rp", "Shop.rp"},
        {"Shop - 1234567890.rp", "Shop.rp"},
        {"Shop - 123456789.rp", "Shop - 123456789.rp"},
        {"Shop - 123456789012345678901.rp", "Shop - 123456789012345678901.rp"},
        {"Shop - 1700000000123.RP", "Shop - 1700000000123.RP"},
        {"Shop - 1700000000123.rp.rp", "Shop - 1700000000123.rp.rp"},
        {"A - 1 - 1700000000123.rp", "A - 1.rp"},
        {"原型 设计 - 1700000000123.rp", "原型 设计.rp"},
        {"Shop%20App - 1700000000123.rp", "Shop App.rp"},
        {"Shop 1700000000123.rp", "Shop 1700000000123.rp"},
        {" - 1700000000123.rp", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(backupDocumentName(c.file), c.document);
    }
}

// Files are judged by document name, so several backups of one document count as one candidate. A
// single full match wins even beside partial ones, two full matches give no name, and a single
// partial match gives the name with a warning. A folder that cannot be read overrides even a clear
// match.
TEST(MatchBackup, DecidesFromTheDocumentsHoldingTheSampledPages) {
    const std::vector<std::string> three{p1, p2, p3};
    // An empty document together with an empty warning means there was nothing to decide, as when
    // no identifiers are given. A search that ran and found nothing has the "none" warning
    // instead.
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::vector<std::string> ids;
        const char* document;
        const char* warning;
        std::vector<std::string> roots{"local", "temp"};
    } cases[] = {
        {"one document holds every sampled page",
         {backup("local/Axure-RP-10/backup/Shop - 1700000000123.rp", three),
          backup("temp/Axure-RP-9/backup/Other - 1700000000999.rp", {p4})},
         three, "Shop.rp", ""},
        {"backups of one document with different time stamps",
         {backup("local/Axure-RP-10/backup/Shop - 1700000000123.rp", three),
          backup("local/Axure-RP-10/backup/Shop.rp", three),
          backup("temp/Axure-RP-9/backup/Shop-1700000000456.rp", {p1, p2, p3, p4})},
         three, "Shop.rp", ""},
        {"two documents hold every sampled page",
         {backup("local/Axure-RP-10/backup/Shop - 1700000000123.rp", three),
          backup("temp/Axure-RP-9/backup/Store - 1700000000123.rp", three)},
         three, "", severalFull},
        {"one document holds some of the pages",
         {backup("local/Axure-RP-10/backup/Shop - 1700000000123.rp", {p2, p4}),
          backup("local/Axure-RP-10/backup/Shop - 1700000000999.rp", {p3})},
         three, "Shop.rp", partly},
        {"no backup holds a sampled page",
         {backup("local/Axure-RP-10/backup/Shop - 1700000000123.rp", {p4})},
         three, "", none},
        {"no backups at all", {{"local/Axure-RP-10/backup", {}, Item::folder}}, three, "", none},
        {"several documents hold some of the pages",
         {backup("local/Axure-RP-10/backup/Shop.rp", {p1}), backup("local/Axure-RP-10/backup/Store.rp", {p2})},
         three, "", severalPartial},
        {"one document holds every page and another some",
         {backup("local/Axure-RP-10/backup/Shop.rp", three), backup("local/Axure-RP-10/backup/Store.rp", {p1})},
         three, "Shop.rp", ""},
        {"an unreadable backup folder wins over a clear match",
         {backup("local/Axure-RP-10/backup/Shop.rp", three), {"temp/Axure-RP-9/backup", {}, Item::text}},
         three, "", unreadable},
        {"a root that is not a folder", {backup("local/Axure-RP-10/backup/Shop.rp", three), {"temp", {}, Item::text}},
         three, "", unreadable},
        {"missing roots and folders without backups are skipped",
         {backup("local/Axure-RP-10/backup/Shop.rp", three), {"local/Axure-RP-9", {}, Item::folder}},
         three, "Shop.rp", "", {"nowhere", "local", "temp"}},
        {"an upper-case extension keeps its time stamp",
         {backup("local/Axure-RP-10/backup/Shop - 1700000000123.RP", three)},
         three, "Shop - 1700000000123.RP", ""},
        {"a lower-case axure folder is not searched", {backup("local/axure-rp/backup/Shop.rp", three)}, three, "", none},
        {"no identifiers", {backup("local/Axure-RP-10/backup/Shop.rp", three)}, {}, "", ""},
        {"letter case of identifiers and entry names does not count",
         {{"local/Axure-RP-10/backup/Shop.rp", {"PAGE/" + upper(p1).substr(0, 2) + "/" + upper(p1) + "/PAGE.RPPKG", "page/ab/c/x.RpPkg"}}},
         {upper(p1), "C", p1}, "Shop.rp", ""},
        {"entry names that only look like pages",
         {{"local/Axure-RP-10/backup/Shop.rp",
           {"Page/0a1/" + p1 + "/x.rppkg", "Page/0a/" + p1 + "/x.rppkgx", "Page/0a/" + p1 + "0/x.rppkg",
            "Pages/0a/" + p1 + "/x.rppkg", "x/Page/0a/" + p1 + "/x.rppkg", "Page/0a/" + p1 + ".rppkg",
            "Page/0g/" + p1 + "/x.rppkg", "Page/0a/" + p1 + "/x\n.rppkg"}}},
         {p1}, "", none},
        {"what is not a backup file is not examined",
         {{"local/Axure-RP-10/backup/Folder.rp", {}, Item::folder},
          {"local/Axure-RP-10/backup/Broken.rp", {}, Item::text},
          backup("local/Axure-RP-10/backup/Shop.rp.bak", three),
          backup("local/Axure-RP-10/backup/Notes.rpx", three),
          backup("local/Axure-RP-10/Loose.rp", three),
          backup("local/Axure-RP-10/backup/old/Nested.rp", three),
          backup("elsewhere/Real.rp", three),
          {"local/Axure-RP-10/backup/Linked.rp", {}, Item::link, "elsewhere/Real.rp"},
          backup("elsewhere/Axure-RP-8/backup/Behind.rp", three),
          {"temp/Axure-RP-8", {}, Item::link, "elsewhere/Axure-RP-8"}},
         three, "", none},
        {"a backup whose name leaves no document name",
         {backup("local/Axure-RP-10/backup/ - 1700000000123.rp", three)}, three, "", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own folder, so the backups of one case cannot match in the next.
        TempDir dir;
        build(dir.path(), c.items);
        std::vector<fs::path> roots;
        // Roots that a case did not create are passed on as well, since a missing root must be
        // skipped and not reported as unreadable.
        for (const std::string& root : c.roots) roots.push_back(dir.path() / root);
        backupMatch got = MatchBackup(base::Context(), roots, c.ids);
        EXPECT_EQ(got.name, c.document);
        EXPECT_EQ(got.warning, c.warning);
    }
}

TEST(MatchBackup, EndedContextGivesNothing) {
    TempDir dir;
    build(dir.path(), {backup("Axure-RP-10/backup/Shop.rp", {p1})});
    base::Context ctx = base::Context::withCancel(base::Context());
    // The same folder matches while the context is live, so the empty answer below can only come
    // from the cancel.
    EXPECT_EQ(MatchBackup(ctx, {dir.path()}, {p1}).name, "Shop.rp");
    ctx.cancel();
    backupMatch got = MatchBackup(ctx, {dir.path()}, {p1});
    EXPECT_EQ(got.name, "");
    // An ended search must not claim that no backup was found, so the warning stays empty too.
    EXPECT_EQ(got.warning, "");
}

// A stored ZIP archive of empty entries that ends a sparse file of exactly `size` bytes, so that a
// large backup costs no disk space.
void writeSparseArchive(const fs::path& path, std::uint64_t size, const std::vector<std::string>& entries) {
    std::string local, central;
    // Appends the value in little-endian order, lowest byte first, as ZIP stores its numbers. Bits
    // beyond the given width are dropped.
    auto put = [](std::string& out, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // Offsets are counted from the first local header. The position of that header in the file is
    // added once it is known.
    std::vector<std::uint64_t> offsets;
    for (const std::string& name : entries) {
        offsets.push_back(local.size());
        put(local, 0x04034b50, 4);
        put(local, 20, 2), put(local, 0, 2), put(local, 0, 2), put(local, 0, 2), put(local, 0x21, 2);
        // Checksum and both sizes are zero because the entries hold no data.
        put(local, 0, 4), put(local, 0, 4), put(local, 0, 4);
        put(local, name.size(), 2), put(local, 0, 2);
        local += name;
    }
    // The directory's size is needed before it can be built, because its records contain offsets
    // that depend on where the archive starts. Each record is 46 bytes plus the name, and the end
    // record is 22 bytes.
    std::size_t centralSize = 0;
    for (const std::string& name : entries) centralSize += 46 + name.size();
    // For pageEntries of one page the names add up to 103 bytes, so the local headers take 90 +
    // 103 = 193, the directory 138 + 103 = 241 and the end record 22. The archive then starts 456
    // bytes before the end of the file. The size must be at least that large, or the unsigned
    // subtraction wraps.
    std::uint64_t base = size - (local.size() + centralSize + 22);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put(central, 0x02014b50, 4);
        put(central, 20, 2), put(central, 20, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2);
        put(central, 0x21, 2);
        put(central, 0, 4), put(central, 0, 4), put(central, 0, 4);
        put(central, entries[i].size(), 2), put(central, 0, 2), put(central, 0, 2);
        put(central, 0, 2), put(central, 0, 2), put(central, 0, 4);
        // The field has 32 bits, so the file must stay below 4 GiB. The sizes used here, about 2
        // GiB, fit without ZIP64 records.
        put(central, base + offsets[i], 4);
        central += entries[i];
    }
    std::string end;
    put(end, 0x06054b50, 4);
    // The entry count is written twice, for this disk and for the whole archive, in two bytes
    // each.
    put(end, 0, 2), put(end, 0, 2), put(end, entries.size(), 2), put(end, entries.size(), 2);
    put(end, central.size(), 4), put(end, base + local.size(), 4), put(end, 0, 2);

    fs::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::string bytes = local + central + end;
    // Seeking past the end of the new file and writing there leaves a gap that reads as zeros,
    // which many file systems store without using blocks.
    ASSERT_EQ(::fseeko(file, static_cast<off_t>(base), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
    // The limit is tested to the single byte, so the length has to be exact.
    ASSERT_EQ(fs::file_size(path), size);
}

// A file of exactly the limit is still examined, and one byte more makes it count as no match. It
// gives the "none" warning and not the one for unreadable folders.
TEST(MatchBackup, BackupsLargerThanTwoGiBAreSkipped) {
    struct Case {
        std::uint64_t size;
        const char* document;
        const char* warning;
    } cases[] = {
        {backupSizeLimit, "Big.rp", ""},
        {backupSizeLimit + 1, "", none},
    };
    // The cases are derived from the constant and would move along with it, so its value is pinned
    // separately.
    EXPECT_EQ(backupSizeLimit, 2147483648u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TempDir dir;
        writeSparseArchive(dir.path() / "Axure-RP-10/backup/Big - 1700000000123.rp", c.size, pageEntries({p1}));
        backupMatch got = MatchBackup(base::Context(), {dir.path()}, {p1});
        EXPECT_EQ(got.name, c.document);
        EXPECT_EQ(got.warning, c.warning);
    }
}

TEST(BackupPageIds, ReadsTheDirectoryOfFilesAndMemory) {
    TempDir dir;
    fs::path file = dir.path() / "Shop.rp";
    writeArchive(file, pageEntries({p1, p2}));
    // A path selects the overload that opens the file. The string_view calls below read an archive
    // already in memory, and both must find the same pages.
    auto ids = backupPageIds(file);
    ASSERT_TRUE(ids.has_value()) << ids.error().text();
    EXPECT_EQ(*ids, (std::unordered_set<std::string>{p1, p2}));

    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto fromMemory = backupPageIds(std::string_view(bytes));
    ASSERT_TRUE(fromMemory.has_value()) << fromMemory.error().text();
    EXPECT_EQ(*fromMemory, *ids);

    // The text begins with the signature of an end record but is too short to hold one. That must
    // be an error and not an empty set of pages.
    EXPECT_FALSE(backupPageIds(std::string_view("PK\x05\x06 truncated")).has_value());
    // A missing file is an error here as well, so a caller can tell it from a backup without
    // pages.
    EXPECT_FALSE(backupPageIds(dir.path() / "missing.rp").has_value());
}

// An archive of central directory entries only, with ZIP64 end records, as a writer of many entries
// makes it (no entry data: only the directory is ever read).
std::string directoryOnly(const std::vector<std::string>& names) {
    std::string out;
    auto put = [&out](std::uint64_t v, int bytes) {
        // The shift binds tighter than the mask, so this takes byte i of the value, lowest first.
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xff));
    };
    for (const std::string& name : names) {
        put(0x02014b50, 4);
        out.append(24, '\0');  // versions, flags, method, time, date, CRC, sizes
        put(name.size(), 2);
        out.append(16, '\0');  // extra and comment lengths, disk, attributes, local header offset
        out += name;
    }
    // The directory starts at offset 0, so its size is also the position of the ZIP64 end record
    // that follows it.
    std::uint64_t directorySize = out.size();
    std::uint64_t end64 = out.size();
    // The 44 is the length of the rest of this record, not counting the signature and the length
    // field itself: 56 - 12.
    put(0x06064b50, 4), put(44, 8), put(45, 2), put(45, 2), put(0, 8);
    put(names.size(), 8), put(names.size(), 8), put(directorySize, 8), put(0, 8);
    // The locator, which stands right before the classic end record, tells a reader where the
    // ZIP64 end record begins.
    put(0x07064b50, 4), put(0, 4), put(end64, 8), put(1, 4);
    // Fields filled with ones tell a reader to take the real values from the ZIP64 record. The
    // classic count has only two bytes and could not hold more than 65535 entries.
    put(0x06054b50, 4), put(0, 4), put(0xffff, 2), put(0xffff, 2), put(0xffffffff, 4), put(0xffffffff, 4), put(0, 2);
    return out;
}

// A directory may claim millions of entries; more than the cap are not read at all.
TEST(BackupPageIds, EntriesPerArchiveAreCapped) {
    // One entry short of the cap, and the page added next fills it exactly. Because the page comes
    // last, it is found only if the directory is read to its end.
    std::vector<std::string> names(axure::maxArchiveEntries - 1, "Images/a.png");
    names.push_back("Page/" + p1.substr(0, 2) + "/" + p1 + "/page.rppkg");
    auto full = backupPageIds(std::string_view(directoryOnly(names)));
    ASSERT_TRUE(full.has_value()) << full.error().text();
    EXPECT_EQ(*full, (std::unordered_set<std::string>{p1}));

    // One entry too many makes the whole archive fail. The page before it is not returned either,
    // so a cut-off list cannot pass for a complete one.
    names.push_back("Images/b.png");
    auto over = backupPageIds(std::string_view(directoryOnly(names)));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().text(), "无法读取备份文件：备份文件的条目过多");
}

std::string pageData(std::string_view pageObject) {
    // Doubled braces are literal braces to fmt, so an empty page object gives
    // $axure.loadCurrentPage({"page":{}});
    return fmt::format("$axure.loadCurrentPage({{\"page\":{}}});", pageObject);
}

// A simulated five-page prototype (three pages with Chinese names holding spaces) whose pages carry
// the identifiers p1 to p5, the first in upper case, inspected.
struct Served {
    // The options are taken by value because the page and folder counts are overwritten, whatever
    // the caller set.
    explicit Served(previewsim::SyntheticOptions options) {
        options.pages = 5;
        options.folders = 0;
        auto started = previewsim::Server::start(previewsim::synthetic(options));
        // Fatal gtest checks cannot be used in a constructor, so a failed setup is thrown and
        // reported as a failure of the test.
        if (!started) throw std::runtime_error(started.error().text());
        server = std::move(*started);
        auto inspected = Collector{base::http::Client(std::chrono::seconds(30)), {}}.inspectDocument(base::Context(), server->root());
        if (!inspected) throw std::runtime_error(inspected.error().text());
        preview = std::move(*inspected);
        // The backups store p1 in lower case, so the first page is matched only if letter case is
        // ignored. The list has five entries to go with the five pages set above.
        const std::string ids[] = {upper(p1), p2, p3, p4, pageId(5)};
        for (std::size_t i = 0; i < preview.Pages.size(); ++i) {
            // The data is replaced after the inspection, so the identifiers are first seen when a
            // name is resolved.
            server->setFile(dataFile(i), pageData(fmt::format(R"({{"packageId":"{}","type":"Axure:Page"}})", ids[i])));
        }
    }

    // "files/<page>/data.js" of the page at `index` in sitemap order.
    std::string dataFile(std::size_t index) const {
        // Cuts the five characters of ".html", so a page home.html has its data in
        // files/home/data.js. An index beyond the page list throws.
        const std::string& page = preview.Pages.at(index).Path;
        return "files/" + page.substr(0, page.size() - 5) + "/data.js";
    }

    // Owned here so that the addresses in the preview keep answering as long as the object lives.
    std::unique_ptr<previewsim::Server> server;
    Preview preview;
};

// A name given by the preview itself comes first, and the backups are asked only without one.
// Three of the five pages are then sampled, and the pages four and five are not requested.
TEST(ResolveName, BackupStepSamplesTheFirstThreePages) {
    using previewsim::Rule;
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::map<std::size_t, Rule> data{};   // page index -> rule for its data.js
        std::map<std::size_t, Rule> pages{};  // page index -> rule for its HTML file
        std::string previewInfoFileName = "";
        bool roots = true;
        const char* fileName = "";
        const char* nameSource = "";
        const char* warning = "";
        // 1 + 3 * 2 = 7. A page or data file that answers with an error still counts as a request.
        // With a name from start.html or without backup roots the sampling is skipped, which
        // leaves 1.
        std::size_t requests = 7;  // start.html, then each sampled page and its data
    } cases[] = {
        {.name = "the first three pages are in one backup; a failing page is no obstacle",
         .items = {backup("local/Axure-RP-10/backup/Shop - 1700000000123.rp", {p1, p2, p3})},
         .pages = {{0, Rule{.status = 500}}},
         .fileName = "Shop.rp",
         .nameSource = "backup"},
        {.name = "pages whose data cannot be read add nothing",
         .items = {backup("local/Axure-RP-10/backup/Shop - 1700000000123.rp", {p1})},
         .data = {{1, Rule{.status = 404}}, {2, Rule{.body = "not Axure data"}}},
         .fileName = "Shop.rp",
         .nameSource = "backup"},
        {.name = "pages without package identifiers",
         .items = {backup("local/Axure-RP-10/backup/Shop.rp", {p1, p2, p3})},
         .data = {{0, Rule{.body = pageData("{}")}},
                  {1, Rule{.body = pageData(R"({"packageId":""})")}},
                  {2, Rule{.body = pageData(R"({"packageId":7})")}}}},
        {.name = "no backup holds the pages",
         .items = {backup("temp/Axure-RP-9/backup/Shop.rp", {p4})},
         .warning = none},
        {.name = "a backup holds some of the pages",
         .items = {backup("temp/Axure-RP-9/backup/Shop.rp", {p2, p4})},
         .fileName = "Shop.rp",
         .nameSource = "backup",
         .warning = partly},
        {.name = "a name from start.html leaves the backups alone",
         .items = {{"temp/Axure-RP-9/backup", {}, Item::text}},
         .previewInfoFileName = "Named",
         .fileName = "Named.rp",
         .nameSource = "preview",
         .requests = 1},
        {.name = "no backup roots",
         .items = {backup("local/Axure-RP-10/backup/Shop.rp", {p1, p2, p3})},
         .roots = false,
         .requests = 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        build(dir.path(), c.items);
        Served served(previewsim::SyntheticOptions{.previewInfoFileName = c.previewInfoFileName});
        // Rules go in after Served has been built, because its constructor inspects the same
        // server and would run into the failures.
        for (const auto& [index, rule] : c.data) served.server->setRule("/" + served.dataFile(index), rule);
        for (const auto& [index, rule] : c.pages) served.server->setRule("/" + served.preview.Pages[index].Path, rule);
        Collector collector{base::http::Client(std::chrono::seconds(30)), {}};
        if (c.roots) collector.BackupRoots = {dir.path() / "local", dir.path() / "temp"};

        // The inspection has already made requests, so only the difference belongs to resolveName.
        std::size_t before = served.server->requests();
        auto named = collector.resolveName(base::Context::withTimeout(base::Context(), 30s), served.preview);
        ASSERT_TRUE(named.has_value()) << named.error().text();
        EXPECT_EQ(named->FileName, c.fileName);
        EXPECT_EQ(named->NameSource, c.nameSource);
        EXPECT_EQ(named->NameWarning, c.warning);
        // Naming must leave the rest of the preview as it was, here its root and all five pages.
        EXPECT_EQ(named->Root, served.preview.Root);
        EXPECT_EQ(named->Pages.size(), 5u);
        EXPECT_EQ(served.server->requests() - before, c.requests);
    }
}

TEST(ResolveName, BackupStepStopsWhenTheContextHasEnded) {
    TempDir dir;
    build(dir.path(), {backup("Axure-RP-10/backup/Shop.rp", {p1, p2, p3})});
    Served served(previewsim::SyntheticOptions{});
    Collector collector{base::http::Client(std::chrono::seconds(30)), {dir.path()}};
    base::Context ctx = base::Context::withCancel(base::Context());
    // The context ends before the call. Unlike MatchBackup, which answers with an empty match,
    // resolveName must return the cancellation as an error.
    ctx.cancel();
    std::size_t before = served.server->requests();
    auto named = collector.resolveName(ctx, served.preview);
    ASSERT_FALSE(named.has_value());
    EXPECT_TRUE(is(named.error(), base::Canceled));
    // Not even start.html is fetched once the context has ended.
    EXPECT_EQ(served.server->requests(), before);
}

}  // namespace
