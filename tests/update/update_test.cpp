// Version numbers, the feed, signatures, the installation and staging, and the service's state file.
#include <gtest/gtest.h>

#include "devservice.h"
#include "support/temp_dir.h"
#include "update/feed.h"
#include "update/install.h"
#include "update/signature.h"
#include "update/update_state.h"
#include "update/version.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// Checks the building blocks of an update one by one, without a running service or a network;
// devservice only supplies keys and signatures. The installation tests follow an update's path on
// disk: an installed tree is recognised, a package is staged beside the installed files, and
// applyStaged() swaps it in if it is newer than the running version it is given. Each test that
// writes files builds its own tree in a temporary folder, so the order of the tests does not
// matter.
TEST(UpdateVersion, ComparesNumbersNotTexts) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    } cases[] = {
        {"0.10.0", "0.9.0", true}, {"0.9.0", "0.10.0", false}, {"0.1.0", "0.1.0", false}, {"1.2", "1.2.0", false},
        {"1.2.1", "1.2", true},    {"v2.0.0", "1.9.9", true},  {"1.0.0", "", false},     {"1.0.x", "0.1.0", false},
        {"1..0", "0.1.0", false},  {"", "0.1.0", false},       {"10.0.0", "9.99.99", true},
    };
    // Parts are compared as numbers: 0.10.0 is newer than 0.9.0 because 10 is above 9, although it
    // sorts first as text. Missing parts count as zero, so 1.2 equals 1.2.0, and a leading "v" is
    // ignored. If either side cannot be parsed, even an empty current version, the answer is false
    // and no update is offered.
    for (const Case& c : cases) EXPECT_EQ(update::isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
    // Both the length of a part and the number of parts are limited: ten digits in one part are
    // too many, and so are nine parts.
    EXPECT_FALSE(update::parseVersion("1234567890.0"));
    EXPECT_FALSE(update::parseVersion("1.2.3.4.5.6.7.8.9"));
}

TEST(UpdateFeed, BrokenWithoutVersionUrlOrSignature) {
    const char* broken[] = {
        R"({"url": "https://a/p.zip", "signature": "c2ln"})",
        R"({"version": "1.0.0", "signature": "c2ln"})",
        R"({"version": "1.0.0", "url": "https://a/p.zip"})",
        R"({"version": 1, "url": "https://a/p.zip", "signature": "c2ln"})",
        R"({"version": "one", "url": "https://a/p.zip", "signature": "c2ln"})",
        R"({"version": "1.0.0", "url": "https://a/p.zip", "signature": "c2ln", "size": -1})",
        R"({"version": "1.0.0", "url": "https://a/p.zip", "signature": "c2ln", "size": "12"})",
        R"(["version"])",
        "not json",
    };
    // The first three texts each lack one required member. The others have a version of the wrong
    // type or form, a size that is negative or a string, an array at the top, or no JSON at all.
    for (const char* text : broken) {
        auto feed = update::parseFeed(text);
        // ASSERT, because the next line reads the error, which exists only if parsing failed.
        ASSERT_FALSE(feed) << text;
        EXPECT_TRUE(feed.error().text().starts_with("更新信息无效：")) << feed.error().text();
    }
    // Further members such as "date" and "deltas" do not make a feed invalid.
    auto feed = update::parseFeed(
        R"({"version": "0.2.0", "notes": "修复", "date": "2026-12-01", "url": "https://a/p.zip", "size": 12, "signature": "c2ln", "deltas": []})");
    ASSERT_TRUE(feed) << feed.error().text();
    EXPECT_EQ(feed->version, "0.2.0");
    EXPECT_EQ(feed->notes, "修复");
    EXPECT_EQ(feed->size, 12u);
    EXPECT_FALSE(update::parseFeed(std::string(update::maxFeedSize + 1, ' ')));
}

TEST(UpdateSignature, VerifiesOnlyTheSignedBytesWithTheMatchingKey) {
    const auto [privateKey, publicKey] = devservice::newUpdateKey();
    const auto [otherPrivate, otherPublic] = devservice::newUpdateKey();
    const std::string package = "package bytes";
    const auto signature = devservice::signUpdate(privateKey, package);
    ASSERT_TRUE(signature);
    // The one combination that must pass; each line below changes a single argument of it.
    EXPECT_TRUE(update::verifySignature(publicKey, *signature, package));
    EXPECT_FALSE(update::verifySignature(otherPublic, *signature, package));
    EXPECT_FALSE(update::verifySignature(publicKey, *signature, package + "!"));
    EXPECT_FALSE(update::verifySignature(publicKey, *signature, package.substr(1)));
    EXPECT_FALSE(update::verifySignature(publicKey, "not base64", package));
    // Four base64 characters hold three bytes, so this text can still be decoded but gives a
    // signature that is three bytes short.
    EXPECT_FALSE(update::verifySignature(publicKey, signature->substr(4), package));
    // An unusable key gives a plain refusal, like a wrong signature.
    EXPECT_FALSE(update::verifySignature("c2hvcnQ=", *signature, package));
}

TEST(UpdateInstallation, RecognisedByTheInstalledLayout) {
    TempDir dir;
    installRelease(dir.path() / "prefix", "0.1.0");
    auto found = update::findInstallation(dir.path() / "prefix/bin/tessradrop");
    ASSERT_TRUE(found);
    // The program's path is kept relative to the installation root, here the prefix folder.
    EXPECT_EQ(found->program, fs::path("bin/tessradrop"));
    EXPECT_TRUE(update::writable(*found));
    // A build folder: the program without the release file beside it, or not in bin/.
    fs::remove(dir.path() / "prefix/share/tessradrop/release");
    // The program is still in bin/; the lack of the release file alone is enough to refuse.
    EXPECT_FALSE(update::findInstallation(dir.path() / "prefix/bin/tessradrop"));
    writeAll(dir.path() / "build/tessradrop", "x");
    EXPECT_FALSE(update::findInstallation(dir.path() / "build/tessradrop"));
}

TEST(UpdateInstallation, StagingRefusesUnsafeOrIncompletePackagesAndLeavesNothing) {
    TempDir dir;
    installRelease(dir.path(), "0.1.0");
    const update::Installation inst{dir.path(), "bin/tessradrop"};
    // The first four packages do contain the program, so they are refused for their second entry:
    // a path that climbs out, an absolute one, one with backslashes, and one inside the updater's
    // own folder. The fifth lacks the program.
    const std::string unsafe[] = {
        zipOf({{"bin/tessradrop", "x"}, {"../escape", "x"}}),
        zipOf({{"bin/tessradrop", "x"}, {"/abs", "x"}}),
        zipOf({{"bin/tessradrop", "x"}, {"bin\\..\\x", "x"}}),
        zipOf({{"bin/tessradrop", "x"}, {".tessradrop-update/staged/manifest.json", "{}"}}),
        zipOf({{"bin/other", "x"}}),
        "not a zip",
    };
    for (const std::string& package : unsafe) {
        EXPECT_FALSE(update::stage(inst, "0.2.0", package));
        EXPECT_FALSE(update::stagedVersion(inst));
        // The update folder may be absent or empty, depending on how far staging got.
        EXPECT_TRUE(!fs::exists(dir.path() / ".tessradrop-update") || fs::is_empty(dir.path() / ".tessradrop-update"));
    }
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape"));
    // A good package is accepted right after the refused ones, so they leave nothing behind that
    // blocks a later update.
    ASSERT_TRUE(update::stage(inst, "0.2.0", zipOf(releaseFiles("0.2.0"))));
    EXPECT_EQ(update::stagedVersion(inst), "0.2.0");
}

TEST(UpdateInstallation, StagedUpdateIsAppliedAtTheNextStartOnlyWhenNewer) {
    TempDir dir;
    installRelease(dir.path(), "0.1.0");
    const update::Installation inst{dir.path(), "bin/tessradrop"};
    ASSERT_TRUE(update::stage(inst, "0.2.0", zipOf(releaseFiles("0.2.0"))));
    EXPECT_EQ(runProgram(dir.path()), "0.1.0\n");  // staged, not yet installed
    // The second argument is the version that is running, against which the staged one is
    // compared.
    auto applied = update::applyStaged(inst, "0.1.0");
    ASSERT_TRUE(applied) << applied.error().text();
    EXPECT_TRUE(*applied);
    EXPECT_EQ(runProgram(dir.path()), "0.2.0\n");
    for (const auto& [name, bytes] : releaseFiles("0.2.0")) EXPECT_EQ(readAll(dir.path() / name), bytes) << name;
    EXPECT_TRUE(fs::is_empty(dir.path() / ".tessradrop-update"));
    // Compared with false instead of negated: an error would also pass a negation, but it does not
    // equal false.
    EXPECT_EQ(update::applyStaged(inst, "0.2.0"), false);  // nothing left to do

    // An update older than the running program is dropped, not installed.
    ASSERT_TRUE(update::stage(inst, "0.1.5", zipOf(releaseFiles("0.1.5"))));
    EXPECT_EQ(update::applyStaged(inst, "0.2.0"), false);
    EXPECT_EQ(runProgram(dir.path()), "0.2.0\n");
    EXPECT_FALSE(update::stagedVersion(inst));
}

TEST(UpdateState, DefaultsAndRoundTrip) {
    TempDir dir;
    // The "config" folder does not exist yet: reading must give the defaults, and writing must
    // create the folder.
    const fs::path file = dir.path() / "config" / "update.json";
    EXPECT_EQ(update::readState(file), update::ServiceState{});
    EXPECT_TRUE(update::readState(file).automaticChecks);
    EXPECT_FALSE(update::readState(file).automaticDownloads);
    // Both switches are the opposite of their defaults, so a field lost on the way would show in
    // the comparison.
    const update::ServiceState s{.automaticChecks = false, .automaticDownloads = true, .lastCheck = 1766000000,
                                 .availableVersion = "0.2.0", .skippedVersion = "0.1.5"};
    ASSERT_TRUE(update::writeState(file, s));
    EXPECT_EQ(update::readState(file), s);
    // Each member is read on its own: the wrongly typed one falls back to its default, true, while
    // its neighbour is still taken from the file.
    writeAll(file, R"({"automaticChecks": "no", "automaticDownloads": true})");
    EXPECT_TRUE(update::readState(file).automaticChecks);
    EXPECT_TRUE(update::readState(file).automaticDownloads);
    // A file that cannot be parsed gives the defaults, not an error.
    writeAll(file, "garbage");
    EXPECT_EQ(update::readState(file), update::ServiceState{});
}

}  // namespace
