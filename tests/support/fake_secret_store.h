// A troubled desktop keyring for one test: a private session bus (dbus-daemon) with the fake Secret
// Service of fake_secret_service.py on it, named by DBUS_SESSION_BUS_ADDRESS for the lifetime of the
// object. Afterwards libsecret lets go of that bus's service and both processes are ended by their
// ids. Link with libsecret (for `secret_service_disconnect`).
#pragma once

#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace testsupport {

class FakeSecretStore {
public:
    // Why no fake store can run here (the tools are missing), or nothing.
    static std::optional<std::string> unavailable() {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon")) return "dbus-daemon is not installed";
        if (std::system("/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null") != 0)
            return "python3-dbus or python3-gi is not installed (scripts/setup.sh)";
        return std::nullopt;
    }

    // `mode` and `seconds` as fake_secret_service.py takes them: "hang", "refuse", "delay" N.
    explicit FakeSecretStore(const std::string& mode, int seconds = 0) {
        const std::string socket = (dir_.path() / "bus").string();
        bus_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
        for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        address_.emplace("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str());
        std::vector<std::string> args{"/usr/bin/python3", TESSRA_FAKE_SECRET_SERVICE, log().string(), mode};
        if (mode == "delay") args.push_back(std::to_string(seconds));
        service_ = spawn(args);
        for (int i = 0; i < 200 && count("ready") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // GLib ends the process when its session bus goes away, as this one does at the end: not this
        // bus's connection, which libsecret shares while this object holds it.
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (connection_ != nullptr) g_dbus_connection_set_exit_on_close(connection_, FALSE);
    }
    ~FakeSecretStore() {
        secret_service_disconnect();  // the next test's bus has a service of its own
        // The bus first: with the service gone, a last question would start the desktop's own keyring.
        for (pid_t p : {bus_, service_}) {
            if (p <= 0) continue;
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        if (connection_ != nullptr) g_object_unref(connection_);
    }
    FakeSecretStore(const FakeSecretStore&) = delete;
    FakeSecretStore& operator=(const FakeSecretStore&) = delete;

    bool ready() const { return count("ready") == 1; }
    // The calls that reached the service so far, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);)
            if (line != "ready") lines.push_back(line);
        return lines;
    }
    int count(const std::string& member) const {
        int n = 0;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);) n += line == member;
        return n;
    }

private:
    std::filesystem::path log() const { return dir_.path() / "calls.log"; }
    static pid_t spawn(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
    }

    TempDir dir_;
    pid_t bus_ = -1, service_ = -1;
    std::optional<ScopedEnv> address_;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace testsupport
