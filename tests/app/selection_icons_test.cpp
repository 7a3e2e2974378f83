// Team and project icons: download addresses of every kind of reference, and the downloads that fill
// the icon cache.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "controller_fixture.h"

namespace {

using namespace apptest;

TEST(SelectionIconURL, EveryKindOfReference) {
    const std::string host = "https://s.example";
    struct Case {
        const char* reference;
        std::string url;
    };
    const Case cases[] = {
        {"https://cdn.example/a.png", "https://cdn.example/a.png"},
        {"http://cdn.example/a.png", "http://cdn.example/a.png"},
        {"Ems:1F600.png", host + "/static/emoji/mscore/svg/1F600.svg"},
        {"Ems:1F600", host + "/static/emoji/mscore/svg/1F600.svg"},
        {"Ems:1F600.svg", host + "/static/emoji/mscore/svg/1F600.svg"},
        {R"(Icon:{"__p": "P", "48": "a", "72": "b"})", "Pb"},
        {R"({"__p": "P", "48": "a", "128": "c"})", "Pa"},
        {R"(Icon:{"__p": "P", "256": "d"})", "Pd"},
        {R"(Icon:{"__p": "P", "64": "e"})", ""},
        {"Icon:{not json", ""},
        {"ri-home-line", ""},
        {"ri:home-line", ""},
        {"Icon:ri-home-line", ""},
        {"set:name?v=2", host + "/static/dodozi/set/name.svg"},
        {"Icon:set:name", host + "/static/dodozi/set/name.svg"},
        {"a:b:c", ""},
        {":name", ""},
        {"set:", ""},
        {"plain", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(app::selectionIconURL(c.reference, host), c.url) << c.reference;
}

struct Icons : ControllerTest {
    std::unique_ptr<previewsim::Server> pictures;

    void SetUp() override {
        ControllerTest::SetUp();
        std::string big = png(4, 4);
        big.resize((4 << 20) + 1, '\0');
        auto s = previewsim::Server::start({{"icon.png", png(8, 8)}, {"big.png", big}, {"square.png", png(64, 64)}});
        ASSERT_TRUE(s.has_value());
        pictures = std::move(*s);
        start();
    }
    tessra::Item item(const std::string& file) {
        tessra::Item i;
        i.Icon = pictures->root() + file;
        return i;
    }
    // `within` bounds only a load that never ends (and stays inside the test runner's five minutes):
    // thirty huge pictures took more than a minute to decode in an ASan build on a busy machine.
    void load(const std::vector<tessra::Item>& items, std::chrono::milliseconds within = std::chrono::minutes(4)) {
        d->loadSelectionIcons(items);
        ASSERT_TRUE(pumpUntil([&] { return d->tasks.idle(); }, within));
    }
};

TEST_F(Icons, FiveItemsSharingAReferenceStartOneDownload) {
    const tessra::Item shared = item("icon.png");
    load({shared, shared, shared, shared, shared});
    EXPECT_EQ(pictures->requests(), 1u);
    ASSERT_TRUE(d->iconCache.contains(shared.Icon));
    EXPECT_EQ(d->iconCache[shared.Icon].size(), (kit::Size{8, 8}));
    EXPECT_TRUE(d->iconPending.empty());
    load({shared});  // cached: never again
    EXPECT_EQ(pictures->requests(), 1u);
}

TEST_F(Icons, FailedDownloadsAreTriedAgainAtTheNextList) {
    const tessra::Item missing = item("missing.png"), big = item("big.png");
    load({missing, big});
    EXPECT_FALSE(d->iconCache.contains(missing.Icon)) << "404";
    EXPECT_FALSE(d->iconCache.contains(big.Icon)) << "over 4 MiB";
    EXPECT_TRUE(d->iconPending.empty());
    const auto before = pictures->requests();
    load({missing});
    EXPECT_EQ(pictures->requests(), before + 1);
}

// A value of this process's memory from /proc/self/status ("VmRSS", "VmHWM"), in bytes.
std::size_t memoryOf(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// A picture of 5600 by 5600 (122 KB as a PNG, 125 MB as a bitmap) behind 30 addresses that differ only
// in their query, and as the avatar: each is kept at the size it is shown at, the cache in its bound.
TEST_F(Icons, HugePicturesKeepOnlyWhatTheyShow) {
    if (memoryOf("VmHWM") == 0) GTEST_SKIP() << "no /proc/self/status here";
    auto huge = previewsim::Server::start({{"huge.png", png(5600, 5600)}});
    ASSERT_TRUE(huge.has_value());
    // The peak of making the picture is not the program's: the high-water mark starts again here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t before = memoryOf("VmRSS");
    std::vector<tessra::Item> items(30);
    for (std::size_t i = 0; i < items.size(); ++i) items[i].Icon = (*huge)->root() + "huge.png?v=" + std::to_string(i);
    load(items);
    EXPECT_EQ((*huge)->requests(), 30u);
    std::size_t cached = 0;
    for (const tessra::Item& item : items) {
        ASSERT_TRUE(d->iconCache.contains(item.Icon));
        EXPECT_EQ(d->iconCache[item.Icon].size(), (kit::Size{64, 64}));
        cached += d->iconCache[item.Icon].bytes();
    }
    EXPECT_LE(cached, app::iconCacheBytes);
    RecordProperty("icons_peak_growth_kib", std::to_string((static_cast<long long>(memoryOf("VmHWM")) - static_cast<long long>(before)) / 1024));
    EXPECT_LT(memoryOf("VmHWM"), before + (100 << 20)) << "icons";

    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t beforeAvatar = memoryOf("VmRSS");
    d->state.Auth.User.Avatar = R"({"__p":")" + (*huge)->root() + R"(","128":"huge.png?v=avatar"})";
    d->loadAvatar();
    ASSERT_TRUE(pumpUntil([&] { return d->avatar.has_value(); }));
    EXPECT_EQ(d->avatar->size(), (kit::Size{96, 96}));
    RecordProperty("avatar_peak_growth_kib", std::to_string((static_cast<long long>(memoryOf("VmHWM")) - static_cast<long long>(beforeAvatar)) / 1024));
    EXPECT_LT(memoryOf("VmHWM"), beforeAvatar + (20 << 20)) << "avatar";
}

// However many addresses a long session meets, the downloaded icons stay within their bound in bytes.
TEST_F(Icons, TheCacheIsBoundedInBytes) {
    std::vector<tessra::Item> items(600);  // 64 by 64 pictures: 16 KiB each, 8 MiB hold 512
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = item("square.png?v=" + std::to_string(i));
    load(items);
    std::size_t cached = 0;
    for (const auto& entry : d->iconCache) cached += entry.second.bytes();
    EXPECT_LE(cached, app::iconCacheBytes);
    EXPECT_GE(d->iconCache.size(), 400u) << "the bound is not a handful";
}

TEST_F(Icons, ReferencesWithoutAnAddressStartNothing) {
    tessra::Item builtIn, none;
    builtIn.Icon = "ri-home-line";
    load({builtIn, none});
    EXPECT_TRUE(d->iconPending.empty());
    EXPECT_TRUE(d->iconCache.empty());
}

TEST_F(Icons, TheStaticHostsPictures) {
    struct Case {
        const char* reference;
        bool drawn;
    };
    const Case cases[] = {
        {"Ems:1F600.png", true}, {"set:name", true}, {"set:missing", false}, {"Ems:oversized", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        auto picture = app::fetchSelectionIcon(ctx, app::selectionIconURL(c.reference, service.url()));
        ASSERT_EQ(picture.has_value(), c.drawn);
        if (c.drawn) {
            EXPECT_TRUE(picture->isSvg());
            EXPECT_EQ(picture->size(), (kit::Size{40, 40}));
        }
    }
}

// Developer mode switches the service's API, not the static-file host of icons; tests and screenshots
// give the record a host of their own.
TEST_F(Icons, DeveloperModeKeepsTheStaticHostAndTheSeamReplacesIt) {
    const std::string fixed = d->staticHost();
    d->state.Settings.DeveloperMode = true;
    EXPECT_EQ(d->staticHost(), fixed);
    d->iconHost = service.url();
    tessra::Item emoji;
    emoji.Icon = "Ems:1F600.png";
    load({emoji});
    EXPECT_TRUE(d->iconCache.contains(emoji.Icon)) << "fetched from " << service.url();
}

}  // namespace
