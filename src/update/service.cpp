/*
 * Runs update checks and downloads on background tasks and reports through steps posted to the
 * interface thread. Register validates the options and settles whether updates are usable;
 * swapAtStart belongs before start, which launches the scheduling loop. Scheduled and requested
 * checks share one path, check, then download and stage, and `working` admits one holder at a
 * time. The mutex guards the state, the listeners and the busy flag, and is not held during
 * network work or while listeners run.
 */
#include "update/service.h"

#include <utility>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/http.h"
#include "tessra/state.h"
#include "update/check.h"
#include "update/files.h"
#include "update/version.h"

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::hours defaultInterval{24};
constexpr const char* developmentRun = "开发运行不支持自动更新，请使用正式安装版。";

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

Service::Service(Options options) : options_(std::move(options)) {}

// Tasks capture `this`, so they are cancelled and awaited before the members go; posted steps that
// run later find `alive_` expired.
Service::~Service() {
    ctx_.cancel();
    wait();
}

base::Result<std::unique_ptr<Service>> Service::Register(Options options) {
    if (options.language != "zh-Hans") return base::fail("更新服务不支持语言：" + options.language);
    if (!options.post || !options.show) return base::fail("更新服务缺少界面线程的投递函数");
    if (!options.version.empty() && !parseVersion(options.version))
        return base::fail("更新服务的程序版本无效：" + options.version);
    if (!options.publicKey.empty()) {
        const auto key = base::crypto::base64Decode(options.publicKey);
        // 32 bytes encode to 44 Base64 characters with padding, so the text length is checked as
        // well as the decoded size.
        if (options.publicKey.size() != 44 || !key || key->size() != 32) return base::fail("更新公钥无效：应为 32 字节的 Base64 文本");
    }
    if (!options.feedURL.empty()) TRY(checkAddress(options.feedURL, false));
    if (options.checkInterval.count() < 0) return base::fail("更新检查间隔无效");
    std::unique_ptr<Service> s(new Service(std::move(options)));
    if (s->options_.stateFile.empty()) {
        TRY_ASSIGN(const fs::path statePath, tessra::ConfigPath());
        s->stateFile_ = statePath.parent_path() / "update.json";
    } else {
        s->stateFile_ = s->options_.stateFile;
    }
    std::error_code ec;
    // Asked before reading, because the option only sets the switch when no file exists; a stored
    // choice wins over it.
    const bool stored = fs::exists(s->stateFile_, ec);
    s->state_ = readState(s->stateFile_);
    if (!stored) s->state_.automaticChecks = !s->options_.automaticChecksDisabled;
    const fs::path exe = s->options_.executable.empty() ? detail::currentExecutable() : s->options_.executable;
    s->installation_ = findInstallation(exe);
    const Options& o = s->options_;
    // An unmet condition is not an error: the service still exists, but start schedules nothing
    // and checkNow only shows a message.
    s->usable_ = !o.feedURL.empty() && !o.publicKey.empty() && !o.version.empty() && s->installation_ &&
                 writable(*s->installation_);
    return s;
}

base::Result<void> Service::swapAtStart(char** argv) {
    // `usable_` is not consulted, so an update staged earlier can go in even when no feed address
    // is set now.
    if (!installation_ || options_.version.empty()) return {};
    return update::swapAtStart(*installation_, options_.version, argv);
}

bool Service::automaticChecks() const {
    std::lock_guard lock(mutex_);
    return state_.automaticChecks;
}

bool Service::automaticDownloads() const {
    std::lock_guard lock(mutex_);
    return state_.automaticDownloads;
}

ServiceState Service::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void Service::setAutomaticChecks(bool on) {
    changeState([on](ServiceState& s) { s.automaticChecks = on; });
}

void Service::setAutomaticDownloads(bool on) {
    changeState([on](ServiceState& s) { s.automaticDownloads = on; });
}

// `change` runs under the non-recursive mutex and must not call the service's locking methods. The
// file is written from a copy after unlocking, so readers do not wait for the disk.
void Service::changeState(const std::function<void(ServiceState&)>& change) {
    ServiceState next;
    {
        std::lock_guard lock(mutex_);
        change(state_);
        next = state_;
    }
    // The value holds for this run even when it cannot be stored.
    (void)writeState(stateFile_, next);
    changed_.notify_all();
    notify();
}

std::function<void()> Service::onChange(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    const int id = nextListener_++;
    listeners_[id] = std::move(listener);
    // The weak pointer makes the returned remover harmless after the service is gone.
    return [this, id, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        std::lock_guard lock(mutex_);
        listeners_.erase(id);
    };
}

void Service::notify() {
    options_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        // Listeners are copied and called without the lock, so one may read the state or remove
        // itself. One removed during this pass can still be called once more.
        std::vector<std::function<void()>> called;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, listener] : listeners_) called.push_back(listener);
        }
        for (const auto& listener : called) listener();
    });
}

void Service::dialog(Dialog d) {
    if (ctx_.done()) return;
    // The step is mutable so that the dialog can be moved on to `show`.
    options_.post([this, alive = std::weak_ptr<bool>(alive_), d = std::move(d)]() mutable {
        if (!alive.expired()) options_.show(std::move(d));
    });
}

void Service::wait() { tasks_.wait(); }

void Service::start(const base::Context& ctx) {
    // The derived context ends with the caller's and can also be cancelled by the destructor. It
    // is assigned without the mutex, so start must come before any checkNow.
    ctx_ = base::Context::withCancel(ctx);
    if (usable_) tasks_.spawn([this] { schedule(); });
}

void Service::schedule() {
    const auto interval = options_.checkInterval.count() > 0 ? options_.checkInterval
                                                             : std::chrono::duration_cast<std::chrono::seconds>(defaultInterval);
    std::unique_lock lock(mutex_);
    while (!ctx_.done()) {
        const ServiceState s = state_;
        // With a last check at 1,000,000 and an interval of 86,400 seconds, the next is due at
        // 1,086,400. A last check of 0 is long past due, so the first check runs at once.
        const auto due = std::chrono::system_clock::time_point(std::chrono::seconds(s.lastCheck)) + interval;
        if (s.automaticChecks && due <= std::chrono::system_clock::now()) {
            // check takes the same mutex itself, so holding it here would deadlock.
            lock.unlock();
            check(false);
            lock.lock();
            // A check that did not run (one asked for by the user was under way) ends with that one.
            changed_.wait(lock, ctx_.token(), [&] { return state_ != s; });
            continue;
        }
        // Woken by a change of the state (a switch set, a check done) to plan again, or when due.
        const auto until = s.automaticChecks ? due : std::chrono::system_clock::time_point::max();
        // With automatic checks off there is no deadline; only a changed state or cancellation
        // ends the wait.
        changed_.wait_until(lock, ctx_.token(), until, [&] { return state_ != s; });
    }
}

void Service::checkNow() {
    if (!usable_) {
        dialog({"检查更新", developmentRun, "", {{"好", {}}}});
        return;
    }
    tasks_.spawn([this] { check(true); });
}

// Holds the service's one check or download for its lifetime; `taken` is false when another runs.
struct Service::working {
    Service& s;
    bool taken;
    explicit working(Service& service) : s(service) {
        std::lock_guard lock(s.mutex_);
        // The flag is set either way, but `taken` is true only if it was clear before.
        taken = !std::exchange(s.checking_, true);
    }
    ~working() { release(); }
    void release() {
        // Clearing `taken` makes a second release do nothing; otherwise the destructor, after an
        // early release, could clear the flag of a newer holder.
        if (!std::exchange(taken, false)) return;
        std::lock_guard lock(s.mutex_);
        s.checking_ = false;
    }
};

void Service::check(bool manual) {
    working one(*this);
    if (!one.taken) return;
    if (manual) dialog({"检查更新", "正在检查更新…", "", {{"隐藏", {}}}});
    const auto offer = fetchOffer(ctx_, base::http::Client(std::chrono::seconds(30)), options_.feedURL, options_.version,
                                  options_.requireHttps);
    // A cancelled check leaves the state alone, so it does not count as the last check.
    if (ctx_.done()) return;
    // A failed check also moves `lastCheck`, so the next automatic try waits a full interval,
    // while the version found earlier is kept. A successful check without an offer clears it.
    changeState([&](ServiceState& s) {
        s.lastCheck = unixNow();
        if (offer) s.availableVersion = *offer ? (*offer)->version : "";
    });
    if (!offer) {
        if (manual) dialog({"检查更新失败", offer.error().text(), "", {{"好", {}}}});
        return;
    }
    if (!*offer) {
        if (manual)
            dialog({"已是最新版本", fmt::format("{} v{} 是目前的最新版本。", options_.appName, options_.version), "", {{"好", {}}}});
        return;
    }
    // A copy, because the button actions below outlive `offer`.
    const Feed feed = **offer;
    const ServiceState s = state();
    // Skipping silences only automatic checks; one the user asks for offers that version again.
    if (!manual && s.skippedVersion == feed.version) return;
    if (!manual && s.automaticDownloads) {
        download(feed, false);
        return;
    }
    // Were the turn still held, a quick click could find it taken and download nothing.
    one.release();  // the offer's download takes its own turn
    dialog({"发现新版本",
            fmt::format("{} v{} 已发布，当前版本为 v{}。", options_.appName, feed.version, options_.version),
            feed.notes,
            {{"下载并安装", [this, feed] { tasks_.spawn([this, feed] {
                 const working one(*this);
                 if (one.taken) download(feed, true);
             }); }},
             {"跳过此版本", [this, v = feed.version] { changeState([&v](ServiceState& st) { st.skippedVersion = v; }); }},
             {"稍后", {}}}});
}

void Service::download(const Feed& feed, bool manual) {
    if (manual) dialog({"正在下载更新", fmt::format("正在下载 v{} 并校验签名…", feed.version), "", {{"隐藏", {}}}});
    auto package = downloadPackage(ctx_, base::http::Client().withStallLimit(std::chrono::seconds(30)), feed,
                                   options_.publicKey, options_.requireHttps);
    // Cancellation during the download ends here, before anything is staged.
    if (ctx_.done()) return;
    // A download error is carried into `staged`, so both kinds of failure share one branch;
    // automatic runs fail without a dialog.
    base::Result<void> staged = package ? stage(*installation_, feed.version, *package) : base::fail(package.error());
    if (!staged) {
        if (manual) dialog({"更新失败", staged.error().text() + "。未安装任何内容。", "", {{"好", {}}}});
        return;
    }
    if (manual)
        dialog({"更新已就绪", fmt::format("v{} 已下载并通过签名校验，下次启动时生效。", feed.version), "", {{"好", {}}}});
}

}  // namespace update
