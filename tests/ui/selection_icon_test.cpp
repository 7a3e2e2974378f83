// Drawing team and project icons: built-in line icons without a download, the folder glyph otherwise.
#include "ui/selection_icon.h"

#include <gtest/gtest.h>

#include <memory>

#include "kit/harness.h"
#include "support/temp_dir.h"
#include "ui/resources.h"

namespace {

// Draws nothing but the icon for the string in reference: a test changes the string, draws a
// frame, then looks at the drawn node and at the icon cache.
class SelectionIcon : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ui::loadResources().has_value()); }

    testsupport::ConfigDir dir;
    base::Context ctx = base::Context::withCancel(base::Context());
    std::unique_ptr<app::desktop> d;
    std::string reference;
    // The view can run before SetUp has created d, hence the check. h is declared last and so
    // destroyed first, while the members its view reads still exist.
    kit::Harness h{[this](kit::Ui& ui) {
                       if (d) ui::selectionIcon(ui, *d, reference);
                   },
                   kit::HarnessOptions{.size = {100, 100}}};

    void SetUp() override {
        d = app::newDesktop(h.app(), ctx);
        d->win = &h.window();
    }
    void TearDown() override { d->stop(); }
    // Gives the first icon or image node, or nullptr when the view drew neither.
    const kit::Node* drawn() const {
        for (const kit::Node& n : h.scene().nodes())
            if (n.kind == kit::Kind::Icon || n.kind == kit::Kind::Image) return &n;
        return nullptr;
    }
};

TEST_F(SelectionIcon, BuiltInIconsAreBuiltOnceFromThePathTable) {
    // Both spellings lead to home-line, the second with its query part ignored. The cache key is
    // the whole reference as written, not the extracted name.
    for (const char* r : {"ri-home-line", "ri:home-line?x=1"}) {
        SCOPED_TRACE(r);
        reference = r;
        h.frame();
        ASSERT_TRUE(d->iconCache.contains(r));
        const kit::Node* icon = drawn();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->kind, kit::Kind::Icon) << "takes the text colour";
        EXPECT_EQ(icon->rect().w, 20);
        EXPECT_TRUE(d->iconCache.at(r).isSvg());
        const kit::Id first = d->iconCache.at(r).id();
        h.frame();
        EXPECT_EQ(d->iconCache.at(r).id(), first) << "built once";
    }
}

TEST_F(SelectionIcon, UnknownReferencesShowTheFolderGlyph) {
    for (const char* r : {"ri-no-such-icon", "https://cdn.example/a.png"}) {
        SCOPED_TRACE(r);
        reference = r;
        h.frame();
        // Only the fallback is drawn; nothing is stored in the cache under the unknown reference.
        EXPECT_FALSE(d->iconCache.contains(r));
        const kit::Node* icon = drawn();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->kind, kit::Kind::Icon);
    }
    reference.clear();
    h.frame();
    EXPECT_EQ(drawn(), nullptr) << "no reference, no icon";
}

}  // namespace
