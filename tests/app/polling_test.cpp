// Preview polling against preview-sim servers: when scans run, how reports merge, what a cut-short
// scan and an upload leave alone.
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "controller_fixture.h"
#include "kit/window.h"

namespace {

using namespace apptest;

axure::Preview preview(std::string root, std::string fileName, std::string source = "", std::string warning = "") {
    axure::Preview p;
    p.Root = std::move(root);
    p.FileName = std::move(fileName);
    p.NameSource = std::move(source);
    p.NameWarning = std::move(warning);
    return p;
}

struct Previews : ControllerTest {
    std::unique_ptr<previewsim::Server> sim;

    void SetUp() override {
        ControllerTest::SetUp();
        auto s = previewsim::Server::start(previewsim::synthetic({.fileName = "Demo.rp"}));
        ASSERT_TRUE(s.has_value()) << s.error().text();
        sim = std::move(*s);
        start();
    }
    // The record lists `root` (so that a scan probes it as a hint) under a placeholder name.
    void list(const std::string& root, const std::string& name = "旧名.rp") {
        d->previews.push_back(preview(root, name));
    }
};

TEST_F(Previews, PollingScansOnlyWhileFocusedOnTheMainScreen) {
    list(sim->root());
    d->timing.previewPoll = 20ms;
    d->focused = false;
    d->startPreviewPolling();
    pumpFor(200ms);  // ≈ 10 ticks
    EXPECT_EQ(sim->requests(), 0u) << "unfocused";
    d->focused = true;
    d->page = "settings";
    pumpFor(200ms);
    EXPECT_EQ(sim->requests(), 0u) << "settings page";
    d->page.clear();
    ASSERT_TRUE(pumpUntil([&] { return sim->requests() > 0; }));
    ASSERT_TRUE(idle());
    ASSERT_EQ(d->previews.size(), 1u);
    EXPECT_EQ(d->previews[0].FileName, "Demo.rp");
}

TEST_F(Previews, FocusScansAtOnceOnAnyScreenButNotBesideAJob) {
    d->timing.previewPoll = std::chrono::hours(1);
    app::openMainWindow(*d, [](kit::Ui&) {});
    ASSERT_TRUE(idle());
    list(sim->root());
    const auto before = sim->requests();
    d->page = "settings";
    d->busy = true;  // a job in flight
    d->win->setFocused(false);
    d->win->setFocused(true);
    EXPECT_FALSE(d->scanning);
    d->busy = false;
    d->win->setFocused(false);
    d->win->setFocused(true);
    EXPECT_TRUE(d->scanning);
    ASSERT_TRUE(idle());
    EXPECT_GT(sim->requests(), before);
    d->win->close();
}

TEST_F(Previews, ReportsMergeByRoot) {
    const axure::Preview first = preview("http://127.0.0.1:32767/", "", "", "检测中");
    const axure::Preview named = preview("http://127.0.0.1:32767/", "A.rp", "metadata");
    d->previews = {preview("http://127.0.0.1:32768/", "B.rp")};
    d->applyDiscoveredPreview(first, false);  // new root: appended even as a first report
    ASSERT_EQ(d->previews.size(), 2u);
    EXPECT_EQ(d->previews[1].NameWarning, "检测中");
    d->applyDiscoveredPreview(named, false);  // a first report never overwrites
    EXPECT_EQ(d->previews[1].FileName, "");
    d->applyDiscoveredPreview(named, true);  // the final one replaces in place
    ASSERT_EQ(d->previews.size(), 2u);
    EXPECT_EQ(d->previews[0].FileName, "B.rp");
    EXPECT_EQ(d->previews[1].FileName, "A.rp");
    EXPECT_EQ(d->previews[1].NameSource, "metadata");
    EXPECT_EQ(d->previews[1].NameWarning, "");
}

TEST_F(Previews, ACutShortScanKeepsWhatItMergedAndWhatVanished) {
    // The second preview answers its document but never its start page, so its name is still being
    // settled when the scan's deadline passes.
    auto slow = previewsim::Server::start(previewsim::synthetic({}));
    ASSERT_TRUE(slow.has_value());
    (*slow)->setRule("/start.html", {.stall = true});
    const std::string gone = "http://127.0.0.1:1/";
    list(gone, "消失.rp");
    list(sim->root());
    list((*slow)->root());
    // The scan's deadline derives from the record's context: cancelling a context of the test's in
    // between cuts the scan short once both previews have reported, however long they took.
    const base::Context appCtx = d->ctx;
    const base::Context scanParent = base::Context::withCancel(appCtx);
    d->ctx = scanParent;
    d->refreshPreviews();
    d->ctx = appCtx;
    ASSERT_TRUE(pumpUntil([&] { return d->previews[1].FileName == "Demo.rp" && (*slow)->received() >= 2; }))
        << "the fast preview's final report and the slow one's start page request";
    scanParent.cancel();
    ASSERT_TRUE(idle());
    ASSERT_EQ(d->previews.size(), 3u);
    EXPECT_EQ(d->previews[0].Root, gone) << "stays until a scan completes in time";
    EXPECT_EQ(d->previews[1].FileName, "Demo.rp") << "the final report was merged";
    EXPECT_EQ(d->previews[2].FileName, "旧名.rp") << "a first report does not overwrite";

    (*slow).reset();  // stops answering
    d->refreshPreviews();
    ASSERT_TRUE(idle());
    ASSERT_EQ(d->previews.size(), 1u) << "a complete scan replaces the list";
    EXPECT_EQ(d->previews[0].Root, sim->root());
}

TEST_F(Previews, TheListStaysAsItIsDuringAnUpload) {
    list("http://127.0.0.1:1/", "上传中.rp");
    d->refreshPreviews();
    d->uploading = true;  // the batch started while the scan ran
    ASSERT_TRUE(pumpUntil([&] { return !d->scanning; }));
    ASSERT_EQ(d->previews.size(), 1u);
    EXPECT_EQ(d->previews[0].FileName, "上传中.rp");
    d->uploading = false;
}

// A preview that answers during an upload reports its name, and the report is dropped: the listed
// previews are what the batch was started from.
TEST_F(Previews, ReportsOfAnAnsweringPreviewAreDroppedDuringAnUpload) {
    list(sim->root(), "上传中.rp");
    d->refreshPreviews();
    d->uploading = true;  // before any report reaches the interface thread
    ASSERT_TRUE(pumpUntil([&] { return !d->scanning; }));
    ASSERT_EQ(d->previews.size(), 1u);
    EXPECT_EQ(d->previews[0].FileName, "上传中.rp") << "the report of Demo.rp was applied";
    d->uploading = false;
    d->refreshPreviews();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d->previews[0].FileName, "Demo.rp") << "after the upload the same report is taken";
}

TEST_F(Previews, AScanDoesNotOverlapAnother) {
    auto slow = previewsim::Server::start(previewsim::synthetic({}));
    ASSERT_TRUE(slow.has_value());
    (*slow)->setRule("/data/document.js", {.delay = 300ms});
    list((*slow)->root());
    d->refreshPreviews();
    ASSERT_TRUE(idle());
    const std::size_t oneScan = (*slow)->requests();
    ASSERT_GT(oneScan, 0u);
    d->refreshPreviews();
    ASSERT_TRUE(d->scanning);
    d->refreshPreviews();  // ignored while the first runs
    ASSERT_TRUE(idle());
    EXPECT_EQ((*slow)->requests(), 2 * oneScan);
}

}  // namespace
