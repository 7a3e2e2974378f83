// The upload flow: names and inputs from the previews, the batch's order, progress and failures, and
// whole batches from preview-sim servers into the devservice through the controller.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <atomic>
#include <set>

#include "upload_fixture.h"
#include "support/cancellation.h"
#include "support/published.h"

namespace {

using namespace apptest;

// Fills only the address and the document name and leaves the rest of the record, its page list
// included, at its defaults. That is enough for tests of names, ticks and refusals, which do not
// fetch the prototype.
axure::Preview preview(std::string root, std::string fileName) {
    axure::Preview p;
    p.Root = std::move(root);
    p.FileName = std::move(fileName);
    return p;
}

// The ports passed in have five digits, so comparing these roots as text gives the same order as
// comparing the ports as numbers.
std::string root(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

// Which preview keeps a contested name depends on its root and not on its place in the record. The
// others get a counter before the extension, starting at 1, and a counter that would repeat
// another preview's own name is passed over.
TEST_F(UploadFlow, NamesAreDistinctAndTheSmallerRootKeepsAName) {
    struct Case {
        const char* name;
        std::vector<axure::Preview> previews;  // in the record's order
        std::map<std::string, std::string> want;
    };
    // In the third case 32767 keeps Demo.rp. 32768 wants it too, but Demo (1).rp is the own name
    // of 32769, so 32768 moves on to Demo (2).rp.
    const Case cases[] = {
        {"two Demo.rp",
         {preview(root(32768), "Demo.rp"), preview(root(32767), "Demo.rp")},
         {{root(32767), "Demo.rp"}, {root(32768), "Demo (1).rp"}}},
        {"three unnamed",
         {preview(root(32769), ""), preview(root(32767), ""), preview(root(32768), "")},
         {{root(32767), "未命名原型.rp"}, {root(32768), "未命名原型 (1).rp"}, {root(32769), "未命名原型 (2).rp"}}},
        {"a later preview's own name is never handed out as a counter",
         {preview(root(32767), "Demo.rp"), preview(root(32768), "Demo.rp"), preview(root(32769), "Demo (1).rp")},
         {{root(32767), "Demo.rp"}, {root(32768), "Demo (2).rp"}, {root(32769), "Demo (1).rp"}}},
        {"an unnamed preview beside one named like the default",
         {preview(root(32767), ""), preview(root(32768), "未命名原型.rp")},
         {{root(32767), "未命名原型.rp"}, {root(32768), "未命名原型 (1).rp"}}},
        {"names differing only in case are distinct",
         {preview(root(32767), "demo.rp"), preview(root(32768), "Demo.rp")},
         {{root(32767), "demo.rp"}, {root(32768), "Demo.rp"}}},
    };
    // Each case is checked twice, first with an empty tick map and then with every root unticked.
    // Names that depended on ticks would change between showing the list and uploading a part of
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d->previews = c.previews;
        // The case before left its roots unticked, and the cases share ports, so stale entries
        // would otherwise apply here.
        d->checkedPreviews.clear();
        EXPECT_EQ(d->previewNames(), c.want);
        for (const auto& p : c.previews) d->checkedPreviews[p.Root] = false;
        EXPECT_EQ(d->previewNames(), c.want) << "ticks do not change names";
    }
}

TEST_F(UploadFlow, InputsAreTheTickedPreviewsInListOrder) {
    // The record's order is deliberately not the order of the roots. The inputs must come out as
    // 32769 and then 32768, with the unticked 32767 left out between them.
    d->previews = {preview(root(32769), "C.rp"), preview(root(32767), "A.rp"), preview(root(32768), "")};
    d->projectID = projectA1;
    d->parentID = folderHome;
    d->checkedPreviews = {{root(32767), false}, {root(32769), true}};  // 32768 is absent: ticked
    const auto inputs = d->uploadInputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].Preview.Root, root(32769));
    EXPECT_EQ(inputs[0].Name, "C.rp");
    EXPECT_EQ(inputs[1].Preview.Root, root(32768));
    EXPECT_EQ(inputs[1].Name, "未命名原型.rp");
    // The pattern fixes the version digit at 4 and the first digit of the fourth group at 8, and
    // accepts lower-case hex only.
    static const RE2 uuid(R"(^[\da-f]{8}-[\da-f]{4}-4[\da-f]{3}-8[\da-f]{3}-[\da-f]{12}$)");
    for (const auto& in : inputs) {
        EXPECT_EQ(in.ProjectID, projectA1);
        EXPECT_EQ(in.ParentID, folderHome);
        EXPECT_TRUE(RE2::FullMatch(in.JobID, uuid)) << in.JobID;
        EXPECT_FALSE(in.Overwrite);
        EXPECT_TRUE(in.AvoidNameConflict);
    }
    // Inputs of one batch share the project and the folder, so the job identifier has to differ
    // for each of them.
    EXPECT_NE(inputs[0].JobID, inputs[1].JobID);
}

// A stand-in for one prototype's upload: its reports, then its result or its error.
struct scripted {
    std::vector<tessra::Progress> reports;
    // When this is empty the upload succeeds. When it is set, the reports are still delivered
    // before the error is returned.
    std::optional<base::Error> failure;
};

// Runs uploadBatch on scripted uploads, without a server. A report's overall fraction is the
// number of finished uploads plus the clamped fraction of the current one, divided by the batch
// size, and it is held at the highest value so far.
TEST(UploadBatch, MergesProgressAndStopsAtTheFirstFailure) {
    const base::Error refused("你没有此项目的编辑权限");
    struct Case {
        const char* name;
        std::vector<scripted> uploads;
        std::vector<double> fractions;
        std::vector<std::string> details;
        std::size_t attempted, saved;
        std::string error;
    };
    // With two uploads, 0.97 of the first gives 0.97 / 2 = 0.485 and the start of the second gives
    // 1 / 2 = 0.5. In the second case 0.5 gives 0.25, 0.3 would give 0.15 and is held at 0.25, 1.7
    // counts as 1 and gives 0.5, and -0.5 counts as 0 and stays at 0.5.
    const Case cases[] = {
        {"saving of the first of two, then the second's start",
         {{{{"saving", "正在保存到Tessra", 0.97}}}, {{{"collecting", "正在检查项目权限与空间", 0}}}},
         {0.485, 0.5},
         {"1 / 2 · A.rp · 正在保存到Tessra", "2 / 2 · B.rp · 正在检查项目权限与空间"},
         2, 2, ""},
        {"a lower report keeps the highest fraction; out-of-range fractions are clamped",
         {{{{"uploading", "u", 0.5}, {"uploading", "u", 0.3}, {"uploading", "u", 1.7}}}, {{{"collecting", "c", -0.5}}}},
         {0.25, 0.25, 0.5, 0.5},
         {"1 / 2 · A.rp · u", "1 / 2 · A.rp · u", "1 / 2 · A.rp · u", "2 / 2 · B.rp · c"},
         2, 2, ""},
        {"the second of three fails",
         {{{{"saving", "s", 0.97}}}, {{{"collecting", "c", 0}}, refused}, {{{"collecting", "c", 0}}}},
         {0.97 / 3, 1.0 / 3},
         {"1 / 3 · A.rp · s", "2 / 3 · B.rp · c"},
         2, 1, "B.rp：你没有此项目的编辑权限"},
    };
    const char* names[] = {"A.rp", "B.rp", "C.rp"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<tessra::UploadInput> inputs;
        // The names are taken by position, so a case can have at most three uploads.
        for (std::size_t i = 0; i < c.uploads.size(); ++i) inputs.push_back({.Name = names[i], .JobID = std::to_string(i)});
        std::vector<tessra::Progress> seen;
        std::size_t attempted = 0;
        auto upload = [&](const base::Context&, const app::progressFn& report,
                          const tessra::UploadInput& in) -> base::Result<tessra::Result> {
            // The counter also picks the script, which works because the batch runs its uploads
            // one after the other in input order.
            const scripted& s = c.uploads[attempted++];
            for (const auto& r : s.reports) report(r);
            if (s.failure) return base::fail(*s.failure);
            return tessra::Result{.ID = in.JobID, .Name = in.Name};
        };
        const app::batchOutcome out =
            app::uploadBatch(base::Context(), inputs, upload, [&](const tessra::Progress& p) { seen.push_back(p); });
        EXPECT_EQ(attempted, c.attempted);
        // A fatal check, because the loop below indexes the results up to the expected count. The
        // same holds for the reports.
        ASSERT_EQ(out.results.size(), c.saved);
        for (std::size_t i = 0; i < c.saved; ++i) EXPECT_EQ(out.results[i].Name, names[i]);
        ASSERT_EQ(seen.size(), c.fractions.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            // The expected values come from divisions such as 0.97 / 3, so they are compared with
            // a tolerance for rounding.
            EXPECT_DOUBLE_EQ(seen[i].Fraction, c.fractions[i]) << i;
            EXPECT_EQ(seen[i].Detail, c.details[i]) << i;
        }
        if (c.error.empty()) {
            // The message is evaluated only when the check fails, so an empty error is not
            // dereferenced here.
            EXPECT_FALSE(out.err.has_value()) << out.err->text();
        } else {
            ASSERT_TRUE(out.err.has_value());
            EXPECT_EQ(out.err->text(), c.error);
            // The document name is put in front of the text, yet the original error must remain
            // findable in the chain, since callers decide by kind and not by wording.
            EXPECT_TRUE(base::is(*out.err, refused)) << "the failure stays attached";
        }
    }
}

TEST(UploadBatch, ReportsKeepStageCountAndBytes) {
    std::vector<tessra::Progress> seen;
    auto upload = [](const base::Context&, const app::progressFn& report, const tessra::UploadInput&) -> base::Result<tessra::Result> {
        // The values are stage, detail, fraction, count and bytes, in that order. Only the
        // fraction and the detail are reworked by the batch, so the other three must arrive as
        // they were sent.
        report({"collecting", "已收集 3 / 9 个资源", 0.05 / 3, 3, 4096});
        return tessra::Result{};
    };
    app::uploadBatch(base::Context(), {{.Name = "A.rp"}}, upload, [&](const tessra::Progress& p) { seen.push_back(p); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Stage, "collecting");
    EXPECT_EQ(seen[0].Count, 3);
    EXPECT_EQ(seen[0].Bytes, 4096);
}

// The upload that is running when the cancel comes still succeeds. Its result must be kept, while
// the second input is not attempted and the batch ends with the cancellation as its error.
TEST(UploadBatch, ACancelledBatchStartsNothingMore) {
    const base::Context ctx = base::Context::withCancel(base::Context());
    int attempted = 0;
    auto upload = [&](const base::Context&, const app::progressFn&, const tessra::UploadInput&) -> base::Result<tessra::Result> {
        ++attempted;
        ctx.cancel();  // the user cancels while the first one's last step returns
        return tessra::Result{.Name = "A.rp"};
    };
    // No progress receiver is given, which is allowed here because this upload makes no reports.
    const app::batchOutcome out = app::uploadBatch(ctx, {{.Name = "A.rp"}, {.Name = "B.rp"}}, upload, nullptr);
    EXPECT_EQ(attempted, 1);
    EXPECT_EQ(out.results.size(), 1u);
    ASSERT_TRUE(out.err.has_value());
    EXPECT_TRUE(base::is(*out.err, base::Canceled)) << out.err->text();
}

TEST_F(UploadFlow, StartIsRefusedWithoutAnythingToDo) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string err;  // empty: the refusal is silent
    };
    // Each change spoils one condition of a start that is otherwise valid. The functions run after
    // the loop has filled the record, so previews[0] exists when they use it.
    const Case cases[] = {
        {"nothing ticked", [&] { d->checkedPreviews[d->previews[0].Root] = false; }, "请勾选要上传的预览"},
        {"no previews", [&] { d->previews.clear(); }, "请勾选要上传的预览"},
        {"no project", [&] { d->projectID.clear(); }, "请选择有效的项目和文件夹"},
        {"a preview not on this computer", [&] { d->previews[0].Root = "http://192.0.2.1:32767/"; }, "请填写本机 Axure Preview 地址"},
        {"signed out", [&] { d->state.Auth.Token.clear(); }, "请先登录"},
        {"a job runs", [&] { d->busy = true; }, ""},
        {"a batch runs", [&] { d->uploading = true; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept because the signed-out case clears the token, and the cases after it need the
        // session again.
        const tessra::State signedIn = d->state;
        d->previews = {preview(root(32767), "A.rp")};
        d->checkedPreviews.clear();
        d->projectID = projectA1;
        d->parentID.clear();
        d->busy = d->uploading = false;
        // A leftover text tells the two kinds of refusal apart: a silent one leaves it in place,
        // the others replace it.
        d->err = "旧错误";
        d->page.clear();
        c.change();
        // Read after the change, because the last case sets the flag itself. A refusal must leave
        // it as it was, whether true or false.
        const bool wasUploading = d->uploading;
        d->startUpload();
        EXPECT_EQ(d->page, "");
        EXPECT_EQ(d->uploading, wasUploading);
        EXPECT_FALSE(d->cancel);
        EXPECT_EQ(d->err, c.err.empty() ? "旧错误" : c.err);
        d->state = signedIn;
    }
    // The last case leaves the uploading flag set although no batch is behind it, so nothing else
    // would clear it.
    d->busy = d->uploading = false;
    EXPECT_TRUE(service.requests().empty()) << "nothing reached the service";
}

TEST_F(UploadFlow, StartResetsTheOutcomeOfTheLastBatch) {
    // The start is accepted and a real batch runs, so a prototype has to be served for it.
    serve("A.rp");
    d->projectID = projectA1;
    d->page = "result";
    d->err = "旧错误";
    d->notice = "旧提示";
    d->results = {tessra::Result{.Name = "旧.rp"}};
    d->uploadError = "旧错误";
    d->cancelling = true;
    d->copiedURL = "http://x/";
    d->progress = {.Stage = "saving", .Detail = "上传完成", .Fraction = 1};
    d->displayFraction = 1;
    d->finishing = true;
    d->finishAt = d->resultEnterAt = 1.0;
    // A time other than zero shows that progressTick is taken from the clock at the start and not
    // merely reset.
    h.setTime(42.5);
    // The harness is not pumped between this call and the checks, so they see the values the start
    // itself sets.
    d->startUpload();
    EXPECT_TRUE(d->uploading);
    EXPECT_EQ(d->page, "progress");
    EXPECT_EQ(d->err, "");
    EXPECT_EQ(d->notice, "");
    EXPECT_TRUE(d->results.empty());
    EXPECT_EQ(d->uploadError, "");
    EXPECT_EQ(d->uploadTotal, 1);
    EXPECT_FALSE(d->cancelling);
    EXPECT_EQ(d->copiedURL, "");
    EXPECT_EQ(d->progress.Stage, "collecting");
    EXPECT_EQ(d->progress.Detail, "正在检查项目权限与空间");
    EXPECT_EQ(d->progress.Fraction, 0);
    EXPECT_EQ(d->displayFraction, 0);
    EXPECT_EQ(d->progressTick, 42.5);
    EXPECT_FALSE(d->finishing);
    EXPECT_FALSE(d->finishAt);
    EXPECT_FALSE(d->resultEnterAt);
    EXPECT_TRUE(d->cancel);
    // Lets the batch run to its end, so that its work does not outlive the record and the servers.
    ASSERT_TRUE(finish());
}

TEST_F(UploadFlow, TheShownFractionNeverMovesBack) {
    d->progress = {.Stage = "saving", .Detail = "1 / 2 · A.rp · 正在保存到Tessra", .Fraction = 0.485};
    d->applyUploadProgress({.Stage = "collecting", .Detail = "2 / 2 · B.rp · 正在检查项目权限与空间", .Fraction = 0.5});
    EXPECT_DOUBLE_EQ(d->progress.Fraction, 0.5);
    // The reported 0.485 is below the 0.5 on show, so only the fraction is refused. Detail and
    // count still move on, or the screen would seem stuck.
    d->applyUploadProgress({.Stage = "collecting", .Detail = "2 / 2 · B.rp · 已收集 1 / 9 个资源", .Fraction = 0.485, .Count = 1});
    EXPECT_DOUBLE_EQ(d->progress.Fraction, 0.5);
    EXPECT_EQ(d->progress.Detail, "2 / 2 · B.rp · 已收集 1 / 9 个资源") << "the rest of a lower report is taken";
    EXPECT_EQ(d->progress.Count, 1);
}

// The whole road: two previews on preview-sim, signed in, the destination picked, both uploaded.
TEST_F(UploadFlow, TwoPreviewsArePublishedByteForByte) {
    // Both prototypes have the same name, so one needs a counter, and their page counts differ, so
    // mixed-up results would show in PageCount.
    serve("Demo.rp", 3);
    serve("Demo.rp", 2);
    chooseDestination(teamA, projectA1, "首页");
    // A fatal check inside chooseDestination ends only that helper. This one stops the test when
    // the folder was not reached.
    ASSERT_EQ(d->parentID, folderHome);
    // The ports are known only at run time, and the smaller root keeps the plain name. The
    // expected names are therefore looked up by root and not written out by position.
    const auto names = d->previewNames();
    d->startUpload();
    ASSERT_EQ(d->page, "progress");
    std::vector<double> fractions;
    ASSERT_TRUE(finish(&fractions));
    EXPECT_EQ(d->err, "");
    EXPECT_EQ(d->uploadError, "");
    ASSERT_EQ(d->results.size(), 2u);
    // finish() records every change of the fraction, a drop included, so a step back would leave
    // the list unsorted.
    EXPECT_TRUE(std::ranges::is_sorted(fractions)) << "the shown fraction went back";
    EXPECT_EQ(d->progress.Fraction, 1.0);
    EXPECT_EQ(d->progress.Detail, "上传完成");
    EXPECT_EQ(d->progress.Stage, "saving");
    EXPECT_TRUE(d->finishing) << "the progress screen plays its completion";
    EXPECT_EQ(d->finishAt, d->now());
    EXPECT_EQ(d->progressTick, d->now());
    EXPECT_EQ(d->page, "progress");
    EXPECT_FALSE(d->cancel);
    // Both previews are ticked, so results and previews line up index by index.
    for (std::size_t i = 0; i < 2; ++i) {
        const axure::Preview& p = d->previews[i];
        const tessra::Result& r = d->results[i];
        EXPECT_EQ(r.Name, names.at(p.Root));
        EXPECT_EQ(r.PageCount, static_cast<int>(p.Pages.size()));
        EXPECT_TRUE(r.URL.starts_with(service.url() + "/project/" + projectA1 + "/" + folderHome + "/")) << r.URL;
        testsupport::expectPublished(service, r, collected(p));
    }
    std::set<std::string> saved{d->results[0].Name, d->results[1].Name};
    EXPECT_EQ(saved, (std::set<std::string>{"Demo.rp", "Demo (1).rp"}));
    EXPECT_TRUE(d->checkedPreviews.empty()) << "a full success unticks nothing";
}

TEST_F(UploadFlow, AnUntickedPreviewIsNotUploaded) {
    serve("A.rp");
    previewsim::Server& skipped = serve("B.rp");
    d->projectID = projectA1;
    d->checkedPreviews[skipped.root()] = false;
    // Counted after serve(), whose inspection has already made requests to this server.
    const auto before = skipped.requests();
    d->startUpload();
    EXPECT_EQ(d->uploadTotal, 1);
    ASSERT_TRUE(finish());
    ASSERT_EQ(d->results.size(), 1u);
    EXPECT_EQ(d->results[0].Name, "A.rp");
    EXPECT_EQ(skipped.requests(), before);
    EXPECT_EQ(count("/anynode/set"), 1);
}

// Calls completeUpload directly with no progress screen open. There is no completion to play, so
// the result page must come up at once.
TEST_F(UploadFlow, SuccessAwayFromTheProgressScreenShowsTheResult) {
    d->page = "";
    d->uploading = true;
    d->completeUpload({{.Name = "A.rp"}}, {tessra::Result{.Name = "A.rp"}}, std::nullopt);
    EXPECT_EQ(d->page, "result");
    EXPECT_FALSE(d->finishing);
    EXPECT_FALSE(d->uploading);
}

TEST_F(UploadFlow, TheSecondOfThreeFailsAndTheFirstStaysRecorded) {
    serve("A.rp");
    previewsim::Server& broken = serve("B.rp");
    previewsim::Server& last = serve("C.rp");
    d->projectID = projectA1;
    // Set only after serve(), because the inspection there has to succeed before the upload can
    // fail.
    broken.setRule("/data/document.js", {.status = 500});
    const auto lastBefore = last.requests();
    d->startUpload();
    ASSERT_TRUE(finish());
    expectFirstKept("B.rp：无法读取原型资源：/data/document.js（500）");
    EXPECT_EQ(last.requests(), lastBefore) << "the third was not attempted";

    // A retry uploads only the rest.
    broken.setRule("/data/document.js", {});
    d->page.clear();
    // The saved A.rp was unticked when the batch failed, so the list now starts with B.rp and does
    // not publish A.rp a second time.
    const auto inputs = d->uploadInputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].Name, "B.rp");
}

TEST_F(UploadFlow, APreviewThatVanishesDuringTheBatchFailsItAlone) {
    serve("A.rp");
    serve("B.rp");
    d->projectID = projectA1;
    // The second preview's server is gone before its upload starts.
    ASSERT_TRUE(startHeldAtFirstSave());
    EXPECT_EQ(d->progress.Detail, "1 / 2 · A.rp · 正在保存到Tessra");
    // The last server is B.rp's. Destroying it while the first save is held leaves the preview in
    // the list with nothing answering at its address.
    sims.pop_back();
    ASSERT_TRUE(finish());
    expectFirstKept("B.rp：");
}

TEST_F(UploadFlow, CancelDuringSavingIsIgnored) {
    serve("A.rp");
    d->projectID = projectA1;
    // The delayed save keeps the batch in the saving stage long enough for the cancel to fall
    // inside it.
    ASSERT_TRUE(startHeldAtFirstSave());
    const std::string detail = d->progress.Detail;
    d->cancelUpload();
    EXPECT_FALSE(d->cancelling);
    EXPECT_EQ(d->progress.Detail, detail);
    ASSERT_TRUE(finish());
    EXPECT_EQ(d->err, "");
    EXPECT_EQ(d->results.size(), 1u);
}

TEST_F(UploadFlow, CancelShowsCancelledAndKeepsWhatWasSaved) {
    serve("A.rp");
    serve("B.rp");
    d->projectID = projectA1;
    // Object storage stalls from the first save on, so that the second prototype's blob never finishes
    // arriving.
    ASSERT_TRUE(startHeldAtFirstSave());
    service.addStorageFault({.stall = true, .stallAfter = 1});
    // The first prototype is already saving, so the next uploading stage can only belong to B.rp.
    ASSERT_TRUE(pumpUntil([&] { return d->progress.Stage == "uploading"; }));
    EXPECT_TRUE(d->progress.Detail.starts_with("2 / 2 · B.rp · 正在上传 ")) << d->progress.Detail;
    d->cancelUpload();
    EXPECT_TRUE(d->cancelling);
    EXPECT_EQ(d->progress.Detail, "正在取消…");
    // Overwritten so that a second press would be noticed: writing the cancelling text again would
    // replace the marker.
    d->progress.Detail = "标记";
    d->cancelUpload();  // a second press changes nothing
    EXPECT_EQ(d->progress.Detail, "标记");
    ASSERT_TRUE(finish());
    expectFirstKept("上传已取消");
    EXPECT_EQ(d->err, "上传已取消") << "not the wrapped transport text";
}

TEST_F(UploadFlow, CancelOutsideABatchDoesNothing) {
    d->cancelUpload();
    EXPECT_FALSE(d->cancelling);
}

TEST_F(UploadFlow, TheBatchStopsPromptlyWhenCancelled) {
    serve("A.rp");
    d->projectID = projectA1;
    service.addStorageFault({.stall = true, .stallAfter = 1});
    const tessra::Client c = d->client();
    const auto inputs = d->uploadInputs();
    const app::uploadFn upload = [&](const base::Context& uploadCtx, const app::progressFn& report, const tessra::UploadInput& in) {
        return c.Upload(uploadCtx, d->collector, report, in);
    };
    // Set from the progress report and polled by the condition that triggers the cancel, which may
    // run on different threads.
    std::atomic<bool> sending = false;
    const app::batchOutcome out = testsupport::expectPromptCancellation(
        [&](const base::Context& batchCtx) {
            return app::uploadBatch(batchCtx, inputs, upload, [&](const tessra::Progress& p) {
                if (p.Stage == "uploading" && p.Fraction > 0.1) sending = true;
            });
        },
        testsupport::settled([&] { return sending.load(); }, 20ms));
    EXPECT_TRUE(out.results.empty());
    ASSERT_TRUE(out.err.has_value());
    EXPECT_TRUE(base::is(*out.err, base::Canceled)) << out.err->text();
    // At this level the error still carries the document name. It is completeUpload that turns a
    // cancellation into the plain text shown to the user.
    EXPECT_TRUE(out.err->text().starts_with("A.rp：")) << out.err->text();
}

TEST_F(UploadFlow, FailureTexts) {
    const base::Error transport = base::Error::wrap("无法连接Tessra服务：", base::Canceled);
    struct Case {
        const char* name;
        base::Error failure;
        std::string shown;
    };
    // The first two errors both have the cancellation in their chain. The unconfirmed save must
    // win, because the prototype may already exist and the user has to look before trying again.
    const Case cases[] = {
        {"cancelled", base::Error::wrap("A.rp：", transport), "上传已取消"},
        {"an unconfirmed save, even of a cancelled request",
         base::Error::wrap("A.rp：", base::Error::withPayload("保存结果未确认，请先到Tessra检查原型：" + transport.text(),
                                                               tessra::SaveUnconfirmedError{transport}, transport)),
         "A.rp：保存结果未确认，请先到Tessra检查原型：无法连接Tessra服务：" + base::Canceled.text()},
        {"anything else", base::Error::wrap("A.rp：", base::Error("团队存储空间已满")), "A.rp：团队存储空间已满"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d->page = "progress";
        // Set as if a batch were ending, so that the checks below prove completeUpload clears
        // these fields.
        d->uploading = d->finishing = true;
        d->resultEnterAt = 3.0;
        d->checkedPreviews.clear();
        d->completeUpload({{.Name = "A.rp", .Preview = preview(root(32767), "A.rp")}}, {}, c.failure);
        EXPECT_EQ(d->page, "result");
        EXPECT_EQ(d->err, c.shown);
        EXPECT_EQ(d->uploadError, c.shown);
        EXPECT_FALSE(d->finishing);
        EXPECT_FALSE(d->resultEnterAt);
        EXPECT_FALSE(d->uploading);
        EXPECT_TRUE(d->checkedPreviews.empty()) << "nothing was saved, nothing is unticked";
    }
}

}  // namespace
