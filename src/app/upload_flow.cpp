// The upload flow: a distinct name for every preview, one input per ticked preview, the batch that
// uploads them one after the other on a background task, its merged progress and its outcome.
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/desktop.h"

namespace app {

namespace {

// Hands a batch's progress reports to the interface thread without ever making the batch wait for it.
// A report replaces the one not yet taken; a step is posted for it only when none is queued, and within
// one stage at most every `interval`, so that thousands of reports a second do not become thousands
// of frames. A report held back is taken by the step of a later report or by the batch's completion.
class progressMailbox {
public:
    static constexpr auto interval = std::chrono::milliseconds(33);

    // Stores `report`; true when the caller is to post a step that calls `take`.
    bool put(const tessra::Progress& report) {
        std::lock_guard lock(mutex_);
        waiting_ = report;
        if (posted_) return false;
        const auto now = std::chrono::steady_clock::now();
        if (report.Stage == stage_ && now - postedAt_ < interval) return false;
        posted_ = true;
        stage_ = report.Stage;
        postedAt_ = now;
        return true;
    }
    // The newest report not yet taken.
    std::optional<tessra::Progress> take() {
        std::lock_guard lock(mutex_);
        posted_ = false;
        return std::exchange(waiting_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::optional<tessra::Progress> waiting_;
    bool posted_ = false;
    std::string stage_;
    std::chrono::steady_clock::time_point postedAt_{};
};

}  // namespace

std::map<std::string, std::string> desktop::previewNames() const {
    std::vector<const axure::Preview*> sorted;
    sorted.reserve(previews.size());
    for (const axure::Preview& p : previews) sorted.push_back(&p);
    std::ranges::stable_sort(sorted, {}, &axure::Preview::Root);
    // The sets hold views of the previews' file names and of the names handed out, which stay in place
    // in `names` once inserted; the main screen asks for the table every frame.
    std::unordered_set<std::string_view> taken;
    for (const axure::Preview* p : sorted) {
        if (!p->FileName.empty()) taken.insert(p->FileName);
    }
    std::unordered_set<std::string_view> used;
    std::map<std::string, std::string> names;
    std::map<std::string, int> counters;  // where the search for a free counter of each name goes on
    const auto isTaken = [&](std::string_view n) { return taken.contains(n); };
    for (const axure::Preview* p : sorted) {
        std::string name = p->FileName.empty() ? std::string(defaultPrototypeName) : p->FileName;
        if (used.contains(name)) name = tessra::UniqueName(name, isTaken, counters.try_emplace(name, 1).first->second);
        const auto at = names.emplace_hint(names.end(), p->Root, std::move(name));  // roots come in order
        used.insert(p->FileName);
        used.insert(at->second);
        taken.insert(at->second);
    }
    return names;
}

bool desktop::previewChecked(const axure::Preview& preview) const {
    const auto tick = checkedPreviews.find(preview.Root);
    return tick == checkedPreviews.end() || tick->second;
}

std::vector<tessra::UploadInput> desktop::uploadInputs() const {
    const std::map<std::string, std::string> names = previewNames();
    std::vector<tessra::UploadInput> inputs;
    for (const axure::Preview& p : previews) {
        if (!previewChecked(p)) continue;
        inputs.push_back({.ProjectID = projectID,
                          .ParentID = parentID,
                          .Name = names.at(p.Root),
                          .JobID = tessra::UUID(),
                          .Preview = p,
                          .Overwrite = false,
                          .AvoidNameConflict = true});
    }
    return inputs;
}

batchOutcome uploadBatch(const base::Context& ctx, const std::vector<tessra::UploadInput>& inputs, const uploadFn& upload,
                         const progressFn& progress) {
    batchOutcome out;
    // Reports of one upload come from its task and from the HTTP client's sending side.
    std::mutex highest;
    double reached = 0;
    const auto count = static_cast<double>(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (auto done = ctx.err()) {
            out.err = *done;
            return out;
        }
        const tessra::UploadInput& input = inputs[i];
        const auto forward = [&, i](const tessra::Progress& report) {
            tessra::Progress merged = report;
            {
                std::lock_guard lock(highest);
                reached = std::max(reached, (std::clamp(report.Fraction, 0.0, 1.0) + static_cast<double>(i)) / count);
                merged.Fraction = reached;
            }
            merged.Detail = fmt::format("{} / {} · {} · {}", i + 1, inputs.size(), input.Name, report.Detail);
            if (progress) progress(merged);
        };
        base::Result<tessra::Result> result = upload(ctx, forward, input);
        if (!result) {
            out.err = base::Error::wrap(input.Name + "：", result.error());
            return out;
        }
        out.results.push_back(std::move(*result));
    }
    return out;
}

void desktop::startUpload() {
    if (busy || uploading) return;
    std::vector<tessra::UploadInput> inputs = uploadInputs();
    if (inputs.empty()) {
        err = "请勾选要上传的预览";
        return;
    }
    for (const tessra::UploadInput& input : inputs) {
        if (auto valid = tessra::ValidateInput(input); !valid) {
            err = valid.error().text();
            return;
        }
    }
    if (state.Auth.Token.empty()) {
        err = "请先登录";
        return;
    }
    uploading = true;
    page = "progress";
    err.clear();
    notice.clear();
    results.clear();
    uploadError.clear();
    uploadTotal = static_cast<int>(inputs.size());
    cancelling = false;
    copiedURL.clear();
    progress = {.Stage = "collecting", .Detail = "正在检查项目权限与空间", .Fraction = 0, .Count = 0, .Bytes = 0};
    displayFraction = 0;
    progressTick = now();
    finishing = false;
    finishAt.reset();
    resultEnterAt.reset();

    const base::Context batchCtx = base::Context::withCancel(ctx);
    cancel = [batchCtx] { batchCtx.cancel(); };
    tasks.spawn([this, c = client(), batchCtx, inputs = std::move(inputs)] {
        const uploadFn upload = [&](const base::Context& uploadCtx, const progressFn& report, const tessra::UploadInput& input) {
            return c.Upload(uploadCtx, collector, report, input);
        };
        auto mailbox = std::make_shared<progressMailbox>();
        batchOutcome outcome = uploadBatch(batchCtx, inputs, upload, [this, mailbox](const tessra::Progress& report) {
            if (!mailbox->put(report)) return;
            post([this, mailbox] {
                if (auto newest = mailbox->take()) applyUploadProgress(std::move(*newest));
            });
        });
        update([&] {
            if (auto held = mailbox->take()) applyUploadProgress(std::move(*held));
            completeUpload(inputs, std::move(outcome.results), outcome.err);
        });
        batchCtx.cancel();  // releases the context
    });
}

void desktop::applyUploadProgress(tessra::Progress report) {
    report.Fraction = std::max(report.Fraction, progress.Fraction);
    progress = std::move(report);
}

void desktop::completeUpload(const std::vector<tessra::UploadInput>& inputs, std::vector<tessra::Result> reached,
                             const std::optional<base::Error>& failure) {
    uploading = false;
    cancel = nullptr;
    results = std::move(reached);
    if (!failure) {
        progress.Fraction = 1.0;
        progress.Detail = "上传完成";
        if (page == "progress") {
            finishing = true;
            finishAt = progressTick = now();
        } else {
            page = "result";
        }
        return;
    }
    finishing = false;
    resultEnterAt.reset();
    page = "result";
    if (!base::as<tessra::SaveUnconfirmedError>(*failure) && base::is(*failure, base::Canceled)) {
        err = "上传已取消";
    } else {
        err = failure->text();
    }
    uploadError = err;
    for (std::size_t i = 0; i < results.size() && i < inputs.size(); ++i) checkedPreviews[inputs[i].Preview.Root] = false;
}

void desktop::cancelUpload() {
    if (!cancel || cancelling) return;
    if (progress.Stage == "saving") return;  // the service may already be storing the node
    cancelling = true;
    cancel();
    progress.Detail = "正在取消…";
}

}  // namespace app
