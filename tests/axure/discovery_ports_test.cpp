// Discovery against preview simulators on the real preview ports 32767 to 32786. This executable runs
// alone among the users of those ports; a test skips when another program holds one of them.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "axure/discovery.h"
#include "axure/preview.h"
#include "preview_sim.h"
#include "support/cancellation.h"

namespace {

using namespace axure;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using previewsim::Rule;

constexpr const char* timeoutWarning = "文档名检测超时，请稍后重新检测或手动填写名称";

// Whether a server could listen on 127.0.0.1:`port` now (the simulator binds with SO_REUSEADDR too).
bool portFree(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}

previewsim::Files synthetic(std::string fileName = "", std::string previewInfoFileName = "") {
    previewsim::SyntheticOptions options;
    options.fileName = std::move(fileName);
    options.previewInfoFileName = std::move(previewInfoFileName);
    return previewsim::synthetic(options);
}

// Every report of a discovery, safe for the concurrent calls of the probes.
struct Reports {
    struct Report {
        Preview preview;
        bool final;
    };

    discoveryProgress callback() {
        return [this](const Preview& preview, bool final) {
            {
                std::lock_guard lock(mu);
                list.push_back(Report{preview, final});
            }
            cv.notify_all();
        };
    }

    std::vector<Report> of(const std::string& root) {
        std::lock_guard lock(mu);
        std::vector<Report> out;
        for (const Report& r : list) {
            if (r.preview.Root == root) out.push_back(r);
        }
        return out;
    }

    std::size_t size() {
        std::lock_guard lock(mu);
        return list.size();
    }

    // Waits at most `limit` until a report of `root` with `final` has come.
    bool waitFor(const std::string& root, bool final, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, limit, [&] {
            return std::any_of(list.begin(), list.end(), [&](const Report& r) { return r.preview.Root == root && r.final == final; });
        });
    }

    std::mutex mu;
    std::condition_variable cv;
    std::vector<Report> list;
};

struct DiscoveryPorts : ::testing::Test {
    void SetUp() override {
        for (int port = firstPreviewPort; port <= lastPreviewPort; ++port) {
            if (!portFree(port)) GTEST_SKIP() << "port " << port << " is in use by another program";
        }
    }

    Collector collector{base::http::Client(std::chrono::seconds(30)), {}};
    base::Context ctx = base::Context::withTimeout(base::Context(), 60s);
};

// Starts a simulator on `port` into `var`, or skips the test when the port cannot be had.
#define SERVE(var, files, port)                                                                      \
    auto var##Started = previewsim::Server::start((files), (port));                                  \
    if (!var##Started) GTEST_SKIP() << "port " << (port) << ": " << var##Started.error().text();     \
    std::unique_ptr<previewsim::Server> var = std::move(*var##Started)

TEST_F(DiscoveryPorts, NothingRunningGivesNothingAtOnce) {
    std::atomic<int> calls{0};
    // Refused connections fail at once: with deadlines far past the test's own, the scan still ends
    // before the test's context does.
    auto found = discover(collector, ctx, {"https://127.0.0.1:32767/", "http://example.com/"},
                          [&](const Preview&, bool) { ++calls; }, {10min, 10min});
    EXPECT_FALSE(ctx.err()) << "the scan waited for its deadlines";
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(collector.DiscoverProgress(ctx, {}, {}).empty());
}

// The scan that starts with the window finds the usual ports closed on most machines; it must not open
// libcurl for them. Run in a new process of this program, where nothing has opened libcurl yet.
TEST_F(DiscoveryPorts, ClosedPortsLeaveTheHttpLibraryUnopened) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool none = collector.DiscoverProgress(ctx, {}, {}).empty();
            const bool opened = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
            std::fprintf(stderr, "previews found: %s; libcurl opened: %s\n", none ? "no" : "yes", opened ? "yes" : "no");
            std::exit(none && !opened ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DiscoveryPorts, FindsEachRootOnceReportsTwiceAndSortsByRoot) {
    SERVE(beta, synthetic("Beta"), 32768);
    SERVE(alpha, synthetic("", "D:\\proto\\Alpha.rp"), 32767);
    // Found last although it sorts first.
    alpha->setRule("/data/document.js", Rule{.delay = 300ms});
    previewsim::Files inFolder;
    for (auto& [path, bytes] : synthetic("Gamma")) inFolder["proj/" + path] = bytes;
    SERVE(gamma, inFolder, 32769);
    SERVE(other, (previewsim::Files{{"index.html", "<p>not a prototype</p>"}}), 32770);

    Reports reports;
    auto found = collector.DiscoverProgress(
        ctx, {"http://127.0.0.1:32767/start.html", "http://localhost:32768/", "http://127.0.0.1:32769/proj/start.html"},
        reports.callback());

    struct Want {
        const char* root;
        const char* fileName;
        const char* nameSource;
    } want[] = {
        {"http://127.0.0.1:32767/", "Alpha.rp", "preview"},
        {"http://127.0.0.1:32768/", "Beta.rp", "metadata"},
        {"http://127.0.0.1:32769/proj/", "Gamma.rp", "metadata"},
        {"http://localhost:32768/", "Beta.rp", "metadata"},
    };
    ASSERT_EQ(found.size(), std::size(want));
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(want[i].root);
        EXPECT_EQ(found[i].Root, want[i].root);
        EXPECT_EQ(found[i].FileName, want[i].fileName);
        EXPECT_EQ(found[i].NameSource, want[i].nameSource);
        EXPECT_EQ(found[i].NameWarning, "");
        EXPECT_EQ(found[i].Pages.size(), 3u);

        auto got = reports.of(want[i].root);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_FALSE(got[0].final);
        EXPECT_TRUE(got[1].final);
        EXPECT_EQ(got[0].preview.Pages.size(), 3u);
        EXPECT_EQ(got[1].preview.FileName, found[i].FileName);
        EXPECT_EQ(got[1].preview.NameSource, found[i].NameSource);
    }
    EXPECT_EQ(reports.size(), 2 * std::size(want));
    // The first report comes before the name from start.html is known.
    EXPECT_EQ(reports.of("http://127.0.0.1:32767/")[0].preview.FileName, "");
    // The root given twice is probed once: its document and its start page, nothing more.
    EXPECT_EQ(alpha->requests(), 2u);
}

TEST_F(DiscoveryPorts, DeadlinesOfTheTwoStages) {
    struct Case {
        const char* name;
        previewsim::Files files;
        std::map<std::string, Rule> rules;
        discoveryDeadlines deadlines;
        bool found;
        const char* fileName;
        const char* nameSource;
        const char* warning;
    } cases[] = {
        {"naming outlasts its deadline", synthetic(), {{"/start.html", Rule{.stall = true}}}, {3s, 300ms},
         true, "", "", timeoutWarning},
        {"the metadata name stays when naming runs out of time", synthetic("Meta"), {}, {3s, 0ms},
         true, "Meta.rp", "metadata", timeoutWarning},
        {"the naming deadline starts when naming starts", synthetic("", "Late"),
         {{"/data/document.js", Rule{.delay = 2s}}, {"/start.html", Rule{.delay = 300ms}}}, {5s, 1500ms},
         true, "Late.rp", "preview", ""},
        {"a document that does not come in time", synthetic("Slow"), {{"/data/document.js", Rule{.stall = true}}},
         {300ms, 10s}, false, "", "", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SERVE(server, c.files, 32767);
        for (auto& [path, rule] : c.rules) server->setRule(path, rule);

        Reports reports;
        // A stalled stage ends only with its deadline: a scan that ignored one would last the test's minute.
        auto started = Clock::now();
        auto found = discover(collector, ctx, {}, reports.callback(), c.deadlines);
        EXPECT_LT(Clock::now() - started, 20s);
        if (!c.found) {
            EXPECT_TRUE(found.empty());
            EXPECT_EQ(reports.size(), 0u);
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].Root, "http://127.0.0.1:32767/");
        EXPECT_EQ(found[0].FileName, c.fileName);
        EXPECT_EQ(found[0].NameSource, c.nameSource);
        EXPECT_EQ(found[0].NameWarning, c.warning);
        auto got = reports.of("http://127.0.0.1:32767/");
        ASSERT_EQ(got.size(), 2u);
        EXPECT_TRUE(got[1].final);
        EXPECT_EQ(got[1].preview.NameWarning, c.warning);
    }
}

TEST_F(DiscoveryPorts, CancellingWhileNamingDropsTheUnsettledPreviews) {
    SERVE(settled, synthetic("Settled"), 32767);
    SERVE(naming, synthetic(), 32768);
    naming->setRule("/start.html", Rule{.stall = true});

    Reports reports;
    auto found = testsupport::expectPromptCancellation(
        [&](const base::Context& caller) { return collector.DiscoverProgress(caller, {}, reports.callback()); },
        [&] { return reports.waitFor("http://127.0.0.1:32767/", true, 0s) && reports.waitFor("http://127.0.0.1:32768/", false, 0s); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Root, "http://127.0.0.1:32767/");
    EXPECT_EQ(found[0].FileName, "Settled.rp");
    auto unsettled = reports.of("http://127.0.0.1:32768/");
    ASSERT_EQ(unsettled.size(), 1u);
    EXPECT_FALSE(unsettled[0].final);
}

}  // namespace
