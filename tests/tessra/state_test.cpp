// The state file: defaults, the account check at load, the exact written form, token protection, and
// saves that fail or are killed half-way.
#include "tessra/state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "support/temp_dir.h"
#include "tessra/state_files.h"

namespace {

namespace fs = std::filesystem;
using tessra::State;
using testsupport::ScopedEnv;
using testsupport::TempDir;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}
std::string prodAPI() { return std::get<0>(tessra::Settings{}.Servers()); }

int countTemporaries(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().rfind(".state-", 0) == 0;
    return n;
}

class StateTest : public ::testing::Test {
protected:
    TempDir dir_;
    fs::path folder_ = dir_.path() / "config" / "nested";
    ScopedEnv env_{"TESSRA_DROP_CONFIG_DIR", folder_.c_str()};
    fs::path file_ = folder_ / "state.json";

    State signedIn() const {
        State s;
        s.Settings.Theme = "dark";
        s.Auth.Token = "tok-3f9a1c77-secret";
        s.Auth.User = {.Avatar = R"({"s":"a.png"})", .ID = "u1", .Name = "王五", .Email = "w@example.com"};
        s.Auth.Server = prodAPI();
        s.Selection = {.TeamID = "t1", .ProjectID = "p1", .ParentID = "f2",
                       .FolderPath = {{.ID = "f1", .Name = "设计", .IsDir = true, .ProjectID = "p1"},
                                      {.Icon = "i", .ID = "f2", .Name = "稿", .Role = 40, .IsDir = true, .ProjectID = "p1"}}};
        return s;
    }
};

TEST_F(StateTest, MissingFileGivesDefaults) {
    auto [state, err] = tessra::Load();
    EXPECT_FALSE(err.has_value());
    EXPECT_EQ(state, State{});
    EXPECT_EQ(state.Settings.Theme, "system");
}

TEST_F(StateTest, LoadChecksTheAccountAgainstTheModesAPIBase) {
    struct Case {
        std::string name;
        std::string json;
        bool signedIn;
        bool developerMode;
        std::string theme;
    };
    const std::string prod = prodAPI();
    const std::string sel = R"("selection":{"teamId":"t","projectId":"p"})";
    const std::vector<Case> cases = {
        {"production account in developer mode",
         R"({"settings":{"developerMode":true,"theme":"dark"},"auth":{"token":"t","userInfo":{"id":"u"},"server":")" + prod + R"("},)" + sel + "}",
         false, true, "dark"},
        {"server missing", R"({"auth":{"token":"t","userInfo":{"id":"u"}},)" + sel + "}", false, false, "system"},
        {"server empty", R"({"auth":{"token":"t","server":""},)" + sel + "}", false, false, "system"},
        {"server with trailing slash", R"({"auth":{"token":"t","server":")" + prod + R"(/"},)" + sel + "}", false, false, "system"},
        {"clear-text token, matching server", R"({"auth":{"token":"t","server":")" + prod + R"("},)" + sel + "}", true, false, "system"},
        {"developer account in developer mode",
         R"({"settings":{"developerMode":true},"auth":{"token":"t","server":"http://localhost:3000"},)" + sel + "}", true, true, "system"},
        {"only settings", R"({"settings":{"developerMode":false}})", false, false, "system"},
        {"unknown keys", R"({"settings":{"theme":"light","extra":1},"other":[1,2]})", false, false, "light"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder_);
        writeFile(file_, c.json);
        auto [state, err] = tessra::Load();
        ASSERT_FALSE(err.has_value()) << err->text();
        EXPECT_EQ(state.Settings.DeveloperMode, c.developerMode);
        EXPECT_EQ(state.Settings.Theme, c.theme);
        if (c.signedIn) {
            EXPECT_EQ(state.Auth.Token, "t");
            EXPECT_EQ(state.Selection.TeamID, "t");
        } else {
            EXPECT_EQ(state.Auth, tessra::Auth{});
            EXPECT_EQ(state.Selection, tessra::Selection{});
        }
    }
}

TEST_F(StateTest, DecodingErrorsKeepWhatWasRead) {
    struct Case {
        std::string name;
        std::string json;
        std::string theme;      // as far as it was read
        std::string token;      // the server check is not made after an error
    };
    const std::vector<Case> cases = {
        {"wrong type, later keys still read", R"({"settings":{"developerMode":"yes","theme":"dark"},"auth":{"token":"secret-tok-1"}})", "dark", "secret-tok-1"},
        {"role not an integer", R"({"auth":{"token":"secret-tok-1"},"selection":{"folderPath":[{"role":1.5}]}})", "system", "secret-tok-1"},
        {"not JSON", R"({"auth":{"token":"secret-tok-1")", "system", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder_);
        writeFile(file_, c.json);
        auto [state, err] = tessra::Load();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->text().find("secret-tok-1"), std::string::npos) << err->text();
        EXPECT_EQ(state.Settings.Theme, c.theme);
        EXPECT_EQ(state.Auth.Token, c.token);
    }
}

TEST_F(StateTest, EmptyConfigDirVariableIsIgnored) {
    ScopedEnv empty("TESSRA_DROP_CONFIG_DIR", "");
    ScopedEnv xdg("XDG_CONFIG_HOME", dir_.path().c_str());
    auto path = tessra::ConfigPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, dir_.path() / "TessraDrop" / "state.json");
}

TEST_F(StateTest, WritesTheExactForm) {
    ASSERT_TRUE(tessra::Save(State{}).has_value());
    EXPECT_EQ(readFile(file_),
              "{\n  \"settings\": {\n    \"developerMode\": false,\n    \"theme\": \"system\"\n  },\n"
              "  \"auth\": {\n    \"token\": \"\",\n    \"userInfo\": {\n      \"avatar\": \"\",\n      \"id\": \"\",\n"
              "      \"name\": \"\",\n      \"email\": \"\"\n    },\n    \"server\": \"\"\n  },\n  \"selection\": {}\n}");

    State s = signedIn();
    ASSERT_TRUE(tessra::Save(s).has_value());
    auto j = nlohmann::ordered_json::parse(readFile(file_));
    EXPECT_EQ(j["selection"].dump(),
              R"({"teamId":"t1","projectId":"p1","parentId":"f2","folderPath":[)"
              R"({"icon":"","id":"f1","name":"设计","role":null,"isDir":true,"projectId":"p1"},)"
              R"({"icon":"i","id":"f2","name":"稿","role":40,"isDir":true,"projectId":"p1"}]})");
}

TEST_F(StateTest, SaveAndLoadRoundTripWithProtectedToken) {
    State s = signedIn();
    ASSERT_TRUE(tessra::Save(s).has_value());
    std::string text = readFile(file_);
    EXPECT_EQ(text.find(s.Auth.Token), std::string::npos);
    EXPECT_NE(nlohmann::json::parse(text)["auth"]["token"].get<std::string>(), "");

    auto [loaded, err] = tessra::Load();
    ASSERT_FALSE(err.has_value()) << err->text();
    EXPECT_EQ(loaded, s);

    struct stat st {};
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(tessra::tokenKeyPath(file_).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(countTemporaries(folder_), 0);
}

TEST_F(StateTest, ClearTextTokenIsProtectedAtTheNextSave) {
    fs::create_directories(folder_);
    const std::string token = "clear-token-7d41e0";
    writeFile(file_, R"({"auth":{"token":")" + token + R"(","userInfo":{"id":"u"},"server":")" + prodAPI() + R"("}})");
    auto [state, err] = tessra::Load();
    ASSERT_FALSE(err.has_value());
    ASSERT_EQ(state.Auth.Token, token);

    ASSERT_TRUE(tessra::Save(state).has_value());
    EXPECT_EQ(readFile(file_).find(token), std::string::npos);
    for (int i = 0; i < 3; ++i) {  // and it stays protected through later loads and saves
        auto [again, err2] = tessra::Load();
        ASSERT_FALSE(err2.has_value());
        EXPECT_EQ(again.Auth.Token, token);
        ASSERT_TRUE(tessra::Save(again).has_value());
        EXPECT_EQ(readFile(file_).find(token), std::string::npos);
    }
}

// A protected token whose key is gone (a keyring absent in this session, a key file removed) is no
// bearer token: the run is signed out, and saves write the stored value back unchanged, so that the
// sign-in returns with its key. A new sign-in or a sign-out replaces it.
TEST_F(StateTest, ProtectedTokenWithoutItsKeyMeansSignedOutAndIsKept) {
    State s = signedIn();
    ASSERT_TRUE(tessra::Save(s).has_value());
    const std::string stored = nlohmann::json::parse(readFile(file_))["auth"]["token"];
    const fs::path key = tessra::tokenKeyPath(file_), keptKey = folder_ / "kept.key";
    fs::rename(key, keptKey);

    auto [state, err] = tessra::Load();
    ASSERT_FALSE(err.has_value()) << err->text();
    EXPECT_EQ(state.Auth.Token, "");
    EXPECT_EQ(state.Auth.User, s.Auth.User);
    state.Settings.Theme = "light";  // any later save of this run
    ASSERT_TRUE(tessra::Save(state).has_value());
    ASSERT_TRUE(tessra::Save(state).has_value());
    auto j = nlohmann::json::parse(readFile(file_));
    EXPECT_EQ(j["auth"]["token"], stored);
    EXPECT_EQ(j["settings"]["theme"], "light");
    EXPECT_FALSE(fs::exists(key)) << "no new key for a value that was not protected again";

    fs::rename(keptKey, key);  // the key is back: so is the sign-in
    EXPECT_EQ(tessra::Load().first.Auth.Token, s.Auth.Token);

    fs::remove(key);
    state = tessra::Load().first;
    state.Auth = {};  // signed out by the user
    ASSERT_TRUE(tessra::Save(state).has_value());
    EXPECT_EQ(nlohmann::json::parse(readFile(file_))["auth"]["token"], "");
}

// A save that fails after its temporary file exists: the file-size limit makes the write fail.
TEST_F(StateTest, InterruptedSaveLeavesTheOldFile) {
    State old = signedIn();
    ASSERT_TRUE(tessra::Save(old).has_value());
    const std::string before = readFile(file_);

    State bigger = old;
    bigger.Auth.User.Name = std::string(64 * 1024, 'x');
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        _exit(tessra::Save(bigger).has_value() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save should have failed";
    EXPECT_EQ(readFile(file_), before);
    EXPECT_EQ(countTemporaries(folder_), 0);
}

// Kills a process at random moments while it saves two states in turn; the file always reads back
// complete as one of them.
TEST_F(StateTest, KilledSaveLeavesACompleteFile) {
    State a = signedIn();
    State b = a;
    b.Settings.Theme = "light";
    b.Auth.User.Name = std::string(20000, 'n');  // a larger file takes longer to write
    b.Selection = {};
    ASSERT_TRUE(tessra::Save(a).has_value());

    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    for (int round = 0; round < 30; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 100000; ++i) (void)tessra::Save(i % 2 ? a : b);
            _exit(0);
        }
        ::usleep(static_cast<useconds_t>(delayUs(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        auto [loaded, err] = tessra::Load();
        ASSERT_FALSE(err.has_value()) << "round " << round << ": " << err->text();
        EXPECT_TRUE(loaded == a || loaded == b) << "round " << round;
        // A killed process cannot remove its temporary file; the next start does.
        EXPECT_EQ(countTemporaries(folder_), 0) << "round " << round;
    }
}

// The file is read at start-up before the first frame: a link to a device, a pipe or a huge file
// must give an error at once, not endless memory or a start that never ends. A link to a regular file
// is followed.
TEST_F(StateTest, OnlyARegularFileOfSensibleSizeIsRead) {
    fs::create_directories(folder_);
    fs::create_symlink("/dev/zero", file_);
    auto [fromDevice, deviceErr] = tessra::Load();
    ASSERT_TRUE(deviceErr.has_value());
    EXPECT_EQ(deviceErr->text(), "无法读取设置文件：不是普通文件");
    EXPECT_EQ(fromDevice.Settings.Theme, "system");
    fs::remove(file_);

    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    auto [fromPipe, pipeErr] = tessra::Load();
    ASSERT_TRUE(pipeErr.has_value());
    EXPECT_EQ(pipeErr->text(), "无法读取设置文件：不是普通文件");
    fs::remove(file_);

    writeFile(folder_ / "real.json", R"({"settings":{"theme":"dark"}})");
    fs::create_symlink(folder_ / "real.json", file_);
    auto [linked, linkErr] = tessra::Load();
    ASSERT_FALSE(linkErr.has_value()) << linkErr->text();
    EXPECT_EQ(linked.Settings.Theme, "dark");
    fs::remove(file_);

    writeFile(file_, R"({"settings":{"theme":"dark"}})" + std::string(tessra::detail::maxStateFileSize, ' '));
    auto [huge, hugeErr] = tessra::Load();
    ASSERT_TRUE(hugeErr.has_value());
    EXPECT_EQ(hugeErr->text(), "无法读取设置文件：文件过大");
}

// A file read only in part (a wrong-typed field beside a good token) is carried on with and saved:
// the token must come back in clear at every later start, not protected twice.
TEST_F(StateTest, PartlyReadFileKeepsTheToken) {
    State s = signedIn();
    ASSERT_TRUE(tessra::Save(s).has_value());
    auto j = nlohmann::ordered_json::parse(readFile(file_));
    j["auth"]["userInfo"]["id"] = 5;
    writeFile(file_, j.dump());

    auto [partial, err] = tessra::Load();
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(partial.Auth.Token, s.Auth.Token);
    ASSERT_TRUE(tessra::Save(partial).has_value());
    auto [again, err2] = tessra::Load();
    ASSERT_FALSE(err2.has_value()) << err2->text();
    EXPECT_EQ(again.Auth.Token, s.Auth.Token);
}

}  // namespace
