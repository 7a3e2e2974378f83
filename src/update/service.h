// The update service: registered once before the window opens, it checks the signed feed on a
// schedule or when asked, downloads and verifies an update, stages it for the next start and shows
// its own dialogs. Its two switches and what it found are kept in its own state file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/task_group.h"
#include "update/feed.h"
#include "update/install.h"
#include "update/update_state.h"

namespace update {

// One of the service's dialogs: a title, a message, the release notes when there are some, and its
// buttons, the first one the default; a button's action may be empty (it only closes the dialog).
struct Dialog {
    struct Button {
        std::string text;
        std::function<void()> action;
    };
    std::string title;
    std::string message;
    std::string notes;
    std::vector<Button> buttons;
};

struct Options {
    std::string appName;
    std::string version;     // the running version; empty in a build without one
    std::string feedURL;     // empty: not set
    std::string publicKey;   // standard Base64 of the 32-byte Ed25519 public key; empty: not set
    std::chrono::seconds checkInterval{0};  // 0: the default of 24 hours
    bool automaticChecksDisabled = false;   // the default of the automatic-check switch is off
    std::string language = "zh-Hans";       // the only language of the service's texts
    bool requireHttps = true;               // refuse feeds and packages over plain http
    std::filesystem::path executable;       // empty: the running program
    std::filesystem::path stateFile;        // empty: "update.json" beside the program's state file
    // Runs a step on the interface thread, later. Listeners and dialogs are called only there.
    std::function<void(std::function<void()>)> post;
    // Shows a dialog (on the interface thread); a new dialog replaces the one shown.
    std::function<void(Dialog)> show;
};

class Service {
public:
    // Checks the options and reads the state file; an invalid option is an error.
    static base::Result<std::unique_ptr<Service>> Register(Options options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Feed address and key set, an installed release build with a version, its folder writable.
    bool usable() const { return usable_; }
    const std::optional<Installation>& installation() const { return installation_; }
    const Options& options() const { return options_; }

    // Swaps in an update staged by an earlier run and starts the new program in this one's place
    // (update::swapAtStart); returns only when this program goes on running.
    base::Result<void> swapAtStart(char** argv);

    // The switches; setting one stores it and notifies the listeners, and the automatic-check switch
    // re-plans the next check.
    bool automaticChecks() const;
    bool automaticDownloads() const;
    void setAutomaticChecks(bool on);
    void setAutomaticDownloads(bool on);
    ServiceState state() const;

    // Called on the interface thread after the stored state changed; the result removes the listener.
    std::function<void()> onChange(std::function<void()> listener);

    // Starts the automatic checks; every network step of the service ends with `ctx`.
    void start(const base::Context& ctx);
    // A check in the background with the service's dialogs; ignored while a check runs.
    void checkNow();
    // Waits for the background work to return (after `ctx` ended).
    void wait();

    // The menu entry that starts a check.
    static constexpr const char* menuEntryID = "checkForUpdates";
    static constexpr const char* menuEntryText = "检查更新…";

private:
    explicit Service(Options options);
    void changeState(const std::function<void(ServiceState&)>& change);
    void notify();
    void check(bool manual);
    // Downloads, verifies and stages `feed`'s package; the caller holds `working`.
    void download(const Feed& feed, bool manual);
    struct working;
    void dialog(Dialog d);
    void schedule();

    Options options_;
    std::optional<Installation> installation_;
    bool usable_ = false;
    std::filesystem::path stateFile_;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    ServiceState state_;
    std::map<int, std::function<void()>> listeners_;
    int nextListener_ = 0;
    bool checking_ = false;
    base::Context ctx_ = base::Context::withCancel(base::Context());
    base::taskGroup tasks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace update
