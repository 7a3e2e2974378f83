// The window content of a controller record on the headless harness, 440 by 560, with the embedded
// resources and a private configuration folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/desktop.h"
#include "kit/harness.h"
#include "support/temp_dir.h"
#include "ui/resources.h"
#include "ui/root_view.h"

class WindowView : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ui::loadResources().has_value()); }

    testsupport::ConfigDir dir;
    base::Context ctx = base::Context::withCancel(base::Context());
    std::unique_ptr<app::desktop> d;
    kit::Harness h{[this](kit::Ui& ui) {
                       if (d) ui::view(ui, *d);
                   },
                   kit::HarnessOptions{.size = {440, 560}}};

    void SetUp() override {
        d = app::newDesktop(h.app(), ctx);
        d->win = &h.window();
        h.frame();
    }
    // A task may be waiting for the interface thread to take its result.
    void TearDown() override {
        d->stop();
        while (!d->tasks.idle()) h.settle();
    }
    bool has(const kit::Query& q) const { return h.find(q).has_value(); }
};
