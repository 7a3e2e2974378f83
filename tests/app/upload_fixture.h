// A signed-in controller record with preview-sim servers of its own, for whole upload batches into the
// devservice: serve prototypes, pick the destination as the picker does, run the batch to its end.
// A window test derives from it and sets `draw` to show the real screens.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "support/temp_dir.h"

namespace apptest {

// The record signed in, with preview-sim servers of its own.
struct UploadFlow : ControllerTest {
    std::unique_ptr<testsupport::ScopedEnv> trust;
    std::vector<std::unique_ptr<previewsim::Server>> sims;

    void SetUp() override {
        ControllerTest::SetUp();
        trust = std::make_unique<testsupport::ScopedEnv>("CURL_CA_BUNDLE", service.caFile().c_str());
        saveSignedIn();
        start();
    }
    // Serves a synthetic prototype with `fileName` in its document and lists its inspected preview.
    previewsim::Server& serve(const std::string& fileName, int pages = 2) {
        auto sim = previewsim::Server::start(previewsim::synthetic({.pages = pages, .fileName = fileName}));
        EXPECT_TRUE(sim.has_value()) << sim.error().text();
        auto inspected = d->collector.Inspect(ctx, (*sim)->root());
        EXPECT_TRUE(inspected.has_value()) << inspected.error().text();
        d->previews.push_back(*inspected);
        sims.push_back(std::move(*sim));
        return *sims.back();
    }
    // Picks the team, the project and, when `folder` is not empty, that folder at the top of the
    // project, as the destination picker does.
    void chooseDestination(const std::string& team, const std::string& project, const std::string& folder = "") {
        d->chooseTeam(team);
        ASSERT_TRUE(idle());
        d->chooseProject(project);
        if (folder.empty()) return;
        d->loadFolders({});
        ASSERT_TRUE(idle());
        auto item = std::ranges::find(d->folders, folder, &tessra::Item::Name);
        ASSERT_NE(item, d->folders.end()) << folder;
        d->loadFolders({*item});
        ASSERT_TRUE(idle());
        d->confirmFolder();
    }
    // Runs the interface thread until the batch has ended; every fraction seen on the way is kept.
    bool finish(std::vector<double>* fractions = nullptr) {
        return pumpUntil(
            [&] {
                if (fractions && (fractions->empty() || fractions->back() != d->progress.Fraction))
                    fractions->push_back(d->progress.Fraction);
                return !d->uploading && d->tasks.idle();
            });
    }
    // Starts the batch with the first save held for a while; returns once the first prototype saves.
    bool startHeldAtFirstSave() {
        service.addFault({.path = "/anynode/set", .delay = 300ms, .times = 1});
        d->startUpload();
        return pumpUntil([&] { return d->progress.Stage == "saving"; });
    }
    // After a batch that ended with `err`: the result screen keeps A.rp, saved first, and unticks it.
    void expectFirstKept(const std::string& errStart) {
        EXPECT_EQ(d->page, "result");
        EXPECT_FALSE(d->finishing);
        ASSERT_EQ(d->results.size(), 1u);
        EXPECT_EQ(d->results[0].Name, "A.rp");
        EXPECT_TRUE(d->err.starts_with(errStart)) << d->err;
        EXPECT_EQ(d->uploadError, d->err);
        EXPECT_EQ(d->checkedPreviews, (std::map<std::string, bool>{{d->previews[0].Root, false}}));
        EXPECT_EQ(count("/anynode/set"), 1);
    }
    std::map<std::string, std::string> collected(const axure::Preview& p) {
        auto files = d->collector.Collect(ctx, nullptr, p);
        EXPECT_TRUE(files.has_value()) << files.error().text();
        return files ? files->files : std::map<std::string, std::string>{};
    }
};
}  // namespace apptest
