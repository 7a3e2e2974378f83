// Team and project icons: download addresses of every kind of reference, and the downloads that fill
// the icon cache.
#include <gtest/gtest.h>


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
        auto s = previewsim::Server::start({{"icon.png", png(8, 8)}, {"big.png", big}});
        ASSERT_TRUE(s.has_value());
        pictures = std::move(*s);
        start();
    }
    tessra::Item item(const std::string& file) {
        tessra::Item i;
        i.Icon = pictures->root() + file;
        return i;
    }
    void load(const std::vector<tessra::Item>& items) {
        d->loadSelectionIcons(items);
        ASSERT_TRUE(pumpUntil([&] { return d->tasks.idle(); }));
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
