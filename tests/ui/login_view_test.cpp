// The login screen in its three states, and its button.
#include "ui/login_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <memory>

#include "kit/harness.h"
#include "window_view_fixture.h"
#include "ui/resources.h"
#include "ui/root_view.h"

namespace {

using kit::Query;

class LoginView : public WindowView {
protected:
    void SetUp() override {
        WindowView::SetUp();
        d->newClient = [](const tessra::Settings& s, const tessra::Auth& a) {
            tessra::Client c = tessra::NewClient(s, a);
            c.APIURL = "http://127.0.0.1:1";  // polls fail at once: nothing listens there
            return c;
        };
    }
    int spinners() const {
        int n = 0;
        for (const kit::Node& node : h.scene().nodes()) n += node.kind == kit::Kind::Spinner;
        return n;
    }
};

TEST_F(LoginView, States) {
    struct Case {
        const char* name;
        bool pending, busy;
        const char* caption;
        const char* button;
        int spinners;
    };
    const Case cases[] = {
        {"signed out", false, false, "登录", "网页授权登录", 0},
        {"waiting", true, false, "等待网页授权", "重新授权", 1},
        {"busy", false, true, "登录", "网页授权登录", 1},
        {"waiting and busy", true, true, "等待网页授权", "重新授权", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d->pending = c.pending ? std::make_shared<const tessra::PendingLogin>() : nullptr;
        d->busy = c.busy;
        h.frame();
        EXPECT_TRUE(has(Query::text("Tessra Drop")));
        EXPECT_TRUE(has(Query::label(c.caption)));
        EXPECT_EQ(has(Query::text("网页授权完成后将自动登录")), c.pending);
        const auto button = h.find(Query::label(c.button));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->disabled, c.busy);
        EXPECT_EQ(spinners(), c.spinners);
    }
    d->busy = false;
}

// The captions sit in the middle of the window like the icon, title and spinner above them: their
// painted ink is as far from the left edge as from the right. The project link of the footer, disabled
// with no project, shows the disabled look.
TEST_F(LoginView, CaptionsAreCentredUnderTheIcon) {
    d->pending = std::make_shared<const tessra::PendingLogin>();
    h.frame();
    const QImage& image = h.image();
    const QColor background = image.pixelColor(2, image.height() / 2);
    for (const char* caption : {"等待网页授权", "网页授权完成后将自动登录"}) {
        SCOPED_TRACE(caption);
        const auto text = h.find(Query::text(caption));
        ASSERT_TRUE(text);
        const float scale = static_cast<float>(image.width()) / 440;
        int left = image.width(), right = -1;
        for (int y = static_cast<int>(text->bounds.y * scale); y < static_cast<int>(text->bounds.bottom() * scale); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != background) left = std::min(left, x), right = std::max(right, x);
        ASSERT_GE(right, left);
        EXPECT_NEAR(left, image.width() - 1 - right, 3 * scale);
    }
    const auto link = h.find(Query::label("打开当前项目网页"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->disabled);
    EXPECT_LT(link->opacity, 0.7f);
    d->pending = nullptr;
}

TEST_F(LoginView, ThePrimaryButtonStartsALoginAndTheSecondReplacesIt) {
    const auto text = h.find(Query::text("网页授权登录"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textColor, kit::Color::rgba(255, 255, 255, 255)) << "primary: white on the accent";
    h.click(Query::label("网页授权登录"));
    ASSERT_NE(d->pending, nullptr);
    const std::string firstKey = d->pending->Key;
    EXPECT_TRUE(has(Query::label("等待网页授权")));
    // The check that the login started answers first (an error line appears above the buttons), so
    // that the button does not move between the press and the release of the next click.
    while (!d->tasks.idle()) h.settle();
    h.click(Query::label("重新授权"));
    ASSERT_NE(d->pending, nullptr);
    EXPECT_NE(d->pending->Key, firstKey);
    ASSERT_EQ(h.openedUrls().size(), 2u);
    EXPECT_NE(h.openedUrls()[1].find(d->pending->Key), std::string::npos);
}

}  // namespace
