// The window content of a signed-in controller record on the headless harness (440 by 560), with the
// devservice world of the controller tests as the service.
#pragma once

#include <gtest/gtest.h>

#include "controller_fixture.h"
#include "kit/harness.h"
#include "ui/resources.h"
#include "ui/root_view.h"

class SignedInView : public apptest::ControllerTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ui::loadResources().has_value()); }

    void SetUp() override {
        ControllerTest::SetUp();
        h.setSize({440, 560});
        draw = [this](kit::Ui& ui) {
            if (d) ui::view(ui, *d);
        };
    }
    // Signed in with `selection` stored, the team list as the account check brings it.
    void signIn(tessra::Selection selection = {}) {
        saveSignedIn(std::move(selection));
        start();
        d->teams = {{.ID = apptest::teamA, .Name = "设计组"}, {.ID = apptest::teamB, .Name = "市场组"}};
        d->syncTeamSelection();
        ASSERT_TRUE(idle());
    }
    // Signed in with no team chosen yet (the account check would choose the first one).
    void signInWithoutTeam() {
        signIn();
        d->teamID.clear();
        d->projects.clear();
        refresh();
    }
    // Draws the window again after a test changed the record directly.
    void refresh() {
        h.frame();
        h.settle();
    }
    // The element `q` finds; a failure (and an empty description) when there is none.
    kit::Found found(const kit::Query& q) const {
        auto f = h.find(q);
        if (!f) ADD_FAILURE() << "nothing found for " << q.value;
        return f.value_or(kit::Found{});
    }
    bool has(const kit::Query& q) const { return h.find(q).has_value(); }
    kit::Surface* popup() { return h.popup(); }
};
