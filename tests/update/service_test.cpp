// The update service against the in-process devservice's signed feed on https: its checks and dialogs,
// what it refuses (with nothing staged), its switches across runs, its listener and its automatic checks.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "devservice.h"
#include "support/cancellation.h"
#include "support/temp_dir.h"
#include "update/install.h"
#include "update/service.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using namespace std::chrono_literals;

// Drives a real update service against a local feed server, a temporary installation of 0.1.0 and
// a recording list of dialogs. A test publishes a release, passes the feed's address through
// options() to registered(), then calls checkNow() or start(). The service hands its results back
// as posted steps, which run only when the test thread calls pump() or waitForDialog(). Those
// steps fill `dialogs`, and press() continues the flow by running a button's action. The mutex
// guards `posted` alone, so dialogs have to be shown on the test thread.
class UpdateService : public ::testing::Test {
public:
    // A failed start returns here, before the environment variable and the installation are set
    // up. `trust` is a pointer so that it can be made at this point, from the server's CA file,
    // and last as long as the fixture.
    void SetUp() override {
        ASSERT_TRUE(service.start());
        trust = std::make_unique<ScopedEnv>("CURL_CA_BUNDLE", service.caFile().c_str());
        installRelease(install.path(), "0.1.0");
    }

    // The release `version` published with the test's key (or `signingKey`); the feed's address.
    std::string publish(const std::string& version, const std::string& signingKey = "") {
        // An empty `signingKey` selects key.first, the private half of the pair whose public half
        // options() passes on. Any other private key gives a signature that the configured key
        // does not match.
        auto feed = service.publishUpdate(
            {.version = version, .notes = "新功能", .package = zipOf(releaseFiles(version)), .privateKey = signingKey.empty() ? key.first : signingKey});
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_TRUE(feed);
        return service.updateUrl("update-linux-amd64.json");
    }

    // The two callbacks capture the fixture, so a service must be destroyed before it; the tests
    // keep theirs in local variables. Every call names the same state file, which lets a second
    // service take over the switches saved by the first.
    update::Options options(const std::string& feedURL) {
        return {.appName = "TessraDrop",
                .version = "0.1.0",
                .feedURL = feedURL,
                .publicKey = key.second,
                .executable = install.path() / "bin/tessradrop",
                .stateFile = config.path() / "update.json",
                .post =
                    [this](std::function<void()> step) {
                        // May be called from a worker thread: the step is only queued under the
                        // lock and runs later, in pump().
                        std::lock_guard lock(mutex);
                        posted.push_back(std::move(step));
                        arrived.notify_all();
                    },
                .show = [this](update::Dialog d) { dialogs.push_back(std::move(d)); }};
    }

    // A refused registration is recorded as a failure and gives null. The error is read only in
    // that case, since gtest evaluates the streamed operands only when the expectation fails.
    std::unique_ptr<update::Service> registered(const update::Options& o) {
        auto s = update::Service::Register(o);
        EXPECT_TRUE(s) << s.error().text();
        return s ? std::move(*s) : nullptr;
    }

    // Runs the posted steps on this thread (the interface thread of the test) until a dialog titled
    // `title` is shown; that dialog.
    update::Dialog waitForDialog(const std::string& title) {
        // The list is searched before each wait, so a dialog that was already shown is found at
        // once. Dialogs stay in the list after a match; a test that waits for the same title twice
        // has to clear it in between.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& d : dialogs)
                if (d.title == title) return d;
            pump(100ms);
        }
        std::string seen;
        for (const auto& d : dialogs) seen += d.title + "：" + d.message + "\n";
        // The message lists what was shown instead. The empty dialog returned below lets the test
        // go on to its own comparisons.
        ADD_FAILURE() << "no dialog " << title << "; shown:\n" << seen;
        return {};
    }

    // `wait` limits only the wait for a first step: with one queued, pump(1s) returns as soon as
    // the queue is drained. Steps posted while others run are taken in the same call.
    void pump(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, wait, [&] { return !posted.empty(); });
        while (!posted.empty()) {
            auto step = std::move(posted.front());
            posted.pop_front();
            // The step runs without the lock because it may post another one, and `post` takes
            // this same non-recursive mutex.
            lock.unlock();
            step();
            lock.lock();
        }
    }

    // At most one action runs: the first button with this text that has one. A matching button
    // without an action counts as missing.
    static void press(const update::Dialog& d, const std::string& button) {
        for (const auto& b : d.buttons)
            if (b.text == button && b.action) return b.action();
        ADD_FAILURE() << "no button " << button << " in " << d.title;
    }

    // Nothing of an update is left in the installation, and the installed release is unchanged.
    void expectNothingStaged() {
        const update::Installation inst{install.path(), "bin/tessradrop"};
        EXPECT_FALSE(update::stagedVersion(inst));
        // The update folder itself may remain after a refused update, as long as it is empty.
        if (fs::exists(install.path() / ".tessradrop-update")) {
            EXPECT_TRUE(fs::is_empty(install.path() / ".tessradrop-update"));
        }
        for (const auto& [name, bytes] : releaseFiles("0.1.0")) EXPECT_EQ(readAll(install.path() / name), bytes);
    }

    // Members are destroyed in reverse order, so the server outlives the environment variable and
    // the folders.
    devservice::Service service;
    std::unique_ptr<ScopedEnv> trust;
    TempDir install, config;
    // The private key comes first and the public key second, made anew for each test.
    std::pair<std::string, std::string> key = devservice::newUpdateKey();
    std::mutex mutex;
    std::condition_variable arrived;
    // Steps run in the order in which they were posted.
    std::deque<std::function<void()>> posted;
    std::vector<update::Dialog> dialogs;
};

TEST_F(UpdateService, AFreshInstallationChecksAutomaticallyButDoesNotDownload) {
    auto s = registered(options(publish("0.2.0")));
    EXPECT_TRUE(s->usable());
    EXPECT_TRUE(s->automaticChecks());
    EXPECT_FALSE(s->automaticDownloads());
    auto o = options("");
    o.automaticChecksDisabled = true;
    // A separate state file, so that the answer comes from the option and not from anything the
    // first service saved.
    o.stateFile = config.path() / "other.json";
    EXPECT_FALSE(registered(o)->automaticChecks());
}

TEST_F(UpdateService, SwitchesSurviveARestartAndNotifyOnTheInterfaceThread) {
    const std::string feed = publish("0.2.0");
    {
        auto s = registered(options(feed));
        int calls = 0;
        std::thread::id calledOn;
        // The callback changes plain local variables without a lock, which works because it runs
        // inside pump() on this thread.
        auto remove = s->onChange([&] {
            ++calls;
            calledOn = std::this_thread::get_id();
        });
        s->setAutomaticChecks(false);
        s->setAutomaticDownloads(true);
        pump(1s);
        // Two switches were changed and two calls are expected: changes are not merged into one
        // notice.
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(calledOn, std::this_thread::get_id());
        remove();
        // The switch goes off and on again, so two changes pass unnoticed while the saved value
        // ends as true, which the restart below expects.
        s->setAutomaticDownloads(false);
        s->setAutomaticDownloads(true);
        pump(100ms);
        EXPECT_EQ(calls, 2);  // removed
    }
    // Both expected values are the opposite of a fresh installation's defaults, so they can only
    // come from the state file.
    auto again = registered(options(feed));
    EXPECT_FALSE(again->automaticChecks());
    EXPECT_TRUE(again->automaticDownloads());
}

TEST_F(UpdateService, AGoodUpdateIsStagedAndRunsAtTheNextStart) {
    auto s = registered(options(publish("0.2.0")));
    s->checkNow();
    const update::Dialog offer = waitForDialog("发现新版本");
    EXPECT_EQ(offer.message, "TessraDrop v0.2.0 已发布，当前版本为 v0.1.0。");
    EXPECT_EQ(offer.notes, "新功能");
    press(offer, "下载并安装");
    EXPECT_EQ(waitForDialog("更新已就绪").message, "v0.2.0 已下载并通过签名校验，下次启动时生效。");
    // Staging leaves the installed files alone, so the old program still runs.
    EXPECT_EQ(runProgram(install.path()), "0.1.0\n");
    s.reset();

    // Stands for the next start. No feed is needed: applying uses only the installation and the
    // running version, still 0.1.0 in these options.
    auto next = registered(options(""));
    auto swapped = update::applyStaged(*next->installation(), next->options().version);
    ASSERT_TRUE(swapped) << swapped.error().text();
    // Success alone is not enough: the call also succeeds with false when there was nothing to
    // swap.
    EXPECT_TRUE(*swapped);
    EXPECT_EQ(runProgram(install.path()), "0.2.0\n");
}

TEST_F(UpdateService, TheRunningVersionOrAnOlderOneOffersNothing) {
    for (const char* version : {"0.1.0", "0.0.9"}) {
        // Both rounds wait for the same title, so the dialog left from 0.1.0 would otherwise
        // satisfy the round for 0.0.9 at once.
        dialogs.clear();
        auto s = registered(options(publish(version)));
        s->checkNow();
        EXPECT_EQ(waitForDialog("已是最新版本").message, "TessraDrop v0.1.0 是目前的最新版本。");
        EXPECT_EQ(s->state().availableVersion, "");
        expectNothingStaged();
    }
}

TEST_F(UpdateService, RefusesBadFeedsAndPackagesWithNothingStaged) {
    // Must be the name under which the server offers the package, since setUpdateFile() replaces
    // the served bytes by name. The feed published before keeps the size and signature of the
    // whole package.
    const std::string package = "tessradrop-0.2.0-linux-amd64.zip";
    struct Case {
        const char* name;
        std::function<std::string(UpdateService&)> feed;  // publishes and returns the feed's address
        bool requireHttps;
        const char* expected;  // the start of the failure's text
    } cases[] = {
        {"wrong signature", [](UpdateService& t) { return t.publish("0.2.0", devservice::newUpdateKey().first); }, true,
         "更新包签名校验失败"},
        {"truncated download",
         [&](UpdateService& t) {
             const std::string feed = t.publish("0.2.0");
             const std::string whole = zipOf(releaseFiles("0.2.0"));
             t.service.setUpdateFile(package, whole.substr(0, whole.size() / 2));
             return feed;
         },
         true, "更新包大小不符"},
        {"size mismatch",
         [&](UpdateService& t) {
             const std::string feed = t.publish("0.2.0");
             // The archive is followed by 8 more bytes, so the download is longer than the feed
             // says.
             t.service.setUpdateFile(package, zipOf(releaseFiles("0.2.0")) + "trailing");
             return feed;
         },
         true, "更新包大小不符"},
        {"oversized feed",
         [](UpdateService& t) {
             const std::string feed = t.publish("0.2.0");
             // One byte above the limit.
             t.service.setUpdateFile("update-linux-amd64.json", std::string(update::maxFeedSize + 1, ' '));
             return feed;
         },
         true, "更新信息无效：内容超过 1 MiB"},
        {"broken feed",
         [](UpdateService& t) {
             const std::string feed = t.publish("0.2.0");
             t.service.setUpdateFile("update-linux-amd64.json", R"({"version": "0.2.0", "url": "https://x/p.zip"})");
             return feed;
         },
         true, "更新信息无效：缺少“signature”"},
        {"feed over http",
         [](UpdateService& t) {
             t.publish("0.2.0");
             // The feed itself is valid; only its plain http address is refused, which depends on
             // requireHttps being set.
             return t.service.url() + "/tessra-drop-updates/update-linux-amd64.json";
         },
         true, "更新地址必须使用 HTTPS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        auto o = options(c.feed(*this));
        o.requireHttps = c.requireHttps;
        auto s = registered(o);
        s->checkNow();
        std::string failure;
        const auto until = std::chrono::steady_clock::now() + 30s;
        // A bad feed fails during the check, a bad package only after the download was accepted.
        // The loop therefore presses the offer's button when one appears and takes the failure
        // from either title.
        while (failure.empty() && std::chrono::steady_clock::now() < until) {
            for (const auto& d : dialogs) {
                if (d.title == "发现新版本" && d.buttons.size() == 3 && d.buttons[0].action) {
                    press(d, "下载并安装");
                    // Keeps the offer from being pressed again on the next pass. It also
                    // invalidates `d`, so the loop over the dialogs must end right here.
                    dialogs.clear();
                    break;
                }
                if (d.title == "检查更新失败" || d.title == "更新失败") failure = d.message;
            }
            pump(100ms);
        }
        // After a timeout the text is still empty and does not start with the expected one, so the
        // case fails.
        EXPECT_TRUE(failure.starts_with(c.expected)) << failure;
        s.reset();
        expectNothingStaged();
    }
}

TEST_F(UpdateService, ABuildFolderRunIsNotUsable) {
    auto o = options(publish("0.2.0"));
    o.executable = fs::read_symlink("/proc/self/exe");  // this test program, in the build folder
    auto s = registered(o);
    EXPECT_FALSE(s->usable());
    // A manual check still answers with a dialog when the service is not usable.
    s->checkNow();
    EXPECT_EQ(waitForDialog("检查更新").message, "开发运行不支持自动更新，请使用正式安装版。");
    auto missing = options("");
    EXPECT_FALSE(registered(missing)->usable());  // no feed address
    missing = options(publish("0.2.0"));
    // The feed address is valid this time, so the key is the only thing lacking.
    missing.publicKey.clear();
    EXPECT_FALSE(registered(missing)->usable());  // no key
}

// Each case spoils one field of options(""), which registers without error in other tests, so the
// refusal is due to that field.
TEST_F(UpdateService, RegistrationRefusesInvalidOptions) {
    auto o = options("");
    o.publicKey = "c2hvcnQ=";
    EXPECT_FALSE(update::Service::Register(o));
    o = options("");
    o.language = "en";
    EXPECT_FALSE(update::Service::Register(o));
    o = options("ftp://example.com/feed.json");
    EXPECT_FALSE(update::Service::Register(o));
    o = options("");
    o.version = "not a version";
    EXPECT_FALSE(update::Service::Register(o));
}

TEST_F(UpdateService, AutomaticChecksWithDownloadsOnStageWithoutAsking) {
    auto o = options(publish("0.2.0"));
    auto s = registered(o);
    s->setAutomaticDownloads(true);
    const base::Context ctx = base::Context::withCancel(base::Context());
    s->start(ctx);  // never checked before: due at once
    const update::Installation inst{install.path(), "bin/tessradrop"};
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!update::stagedVersion(inst) && std::chrono::steady_clock::now() < until) pump(100ms);
    EXPECT_EQ(update::stagedVersion(inst), "0.2.0");
    // With downloads switched on there is neither an offer nor a notice that the update is ready.
    // This is why the loop above polls the installation instead of waiting for a dialog.
    EXPECT_TRUE(dialogs.empty());
    EXPECT_GT(s->state().lastCheck, 0);
    // The context is cancelled first, so that wait() has an end to wait for.
    ctx.cancel();
    s->wait();
}

TEST_F(UpdateService, TurningAutomaticChecksOnPlansACheck) {
    auto s = registered(options(publish("0.1.0")));
    // Switched off before start(), because a service that has never checked would check at once.
    s->setAutomaticChecks(false);
    const base::Context ctx = base::Context::withCancel(base::Context());
    s->start(ctx);
    // pump() returns early when a step arrives, so the clock decides how long the quiet time
    // lasts.
    const auto quiet = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < quiet) pump(50ms);
    EXPECT_EQ(s->state().lastCheck, 0);  // off: nothing checked
    // The service is already running: the switch alone has to bring about the check, without
    // another start().
    s->setAutomaticChecks(true);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (s->state().lastCheck == 0 && std::chrono::steady_clock::now() < until) pump(50ms);
    EXPECT_GT(s->state().lastCheck, 0);
    EXPECT_TRUE(dialogs.empty());  // nothing newer, and an automatic check says nothing about it
    ctx.cancel();
    s->wait();
}

TEST_F(UpdateService, ClosingTheWindowCancelsTheNetworkWork) {
    // A feed on a route of devservice's that keeps its requests and answers them after the delay.
    devservice::Fault slow{.path = "*", .delay = 20s};
    auto o = options(service.url() + "/project/slow-feed.json");
    // The address is plain http and would otherwise be refused before any request is sent.
    o.requireHttps = false;
    service.addFault(slow);
    auto s = registered(o);
    // Tells when the request has reached the server, so that the cancellation can meet a request
    // that is waiting for its delayed answer.
    auto feedAsked = [&] {
        for (const auto& r : service.requests()) {
            if (r.path == "/project/slow-feed.json") return true;
        }
        return false;
    };
    testsupport::expectPromptCancellation(
        [&](const base::Context& ctx) {
            // Returning from wait() is what shows that the work has ended; without cancellation
            // the answer would take 20 seconds.
            s->start(ctx);
            s->wait();
            return true;
        },
        feedAsked);
}

}  // namespace
