// The controller record of the desktop application and the three operations through which background
// work reaches it: run (one slow job at a time), update (apply a result on the interface thread) and
// persist (save the state file).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "axure/preview.h"
#include "base/context.h"
#include "base/error.h"
#include "base/task_group.h"
#include "kit/app.h"
#include "kit/assets.h"
#include "kit/frame_cause.h"
#include "kit/geometry.h"
#include "tessra/client.h"
#include "tessra/item.h"
#include "tessra/login.h"
#include "tessra/state.h"
#include "tessra/upload.h"
#include "update/service.h"

namespace app {

struct selectionPopup;  // the open destination list popup

// Background threads started by the controller; the application waits for them before it ends.
using taskGroup = base::taskGroup;

struct desktop {
    using Clock = std::chrono::steady_clock;
    // What a job hands back: the step to apply on the interface thread (may be empty), or an error.
    using apply = std::function<void()>;
    using job = std::function<base::Result<apply>(const base::Context&)>;

    bool updateChecks = false;
    bool updateDownloads = false;
    bool updatesEnabled = false;
    update::Service* updater = nullptr;  // the registered update service; none in tests that need none
    std::unique_ptr<base::Context::OnDone> updatesListenerEnd;
    std::shared_ptr<selectionPopup> selector;  // the open list popup, if any
    std::string* changedSelection = nullptr;
    std::map<std::string, kit::Image> iconCache;
    std::string iconHost;  // tests and screenshots: a static-file host of their own (a devservice)
    std::map<std::string, bool> iconPending;
    std::optional<kit::Image> avatar;
    std::string avatarKey;
    kit::Window* win = nullptr;
    base::Context ctx;
    std::function<void()> stop;
    tessra::State state;
    axure::Collector collector;
    std::string page;
    bool busy = false;
    bool uploading = false;
    bool scanning = false;
    // How many scans for previews have begun and how often the window's focus changed, so that a
    // watcher of idle frames can tell that something happened.
    int scansStarted = 0, focusChanges = 0;
    bool focused = false;
    std::string err;
    std::string notice;
    // Shared so that a poll's outcome can tell whether it belongs to the very login still pending.
    std::shared_ptr<const tessra::PendingLogin> pending;
    bool loginChecking = false;
    Clock::time_point loginCheckedAt{};
    std::function<void()> loginCancel;
    std::vector<axure::Preview> previews;
    std::map<std::string, bool> checkedPreviews;
    std::vector<tessra::Result> results;
    std::string uploadError;
    int uploadTotal = 0;
    bool cancelling = false;
    std::string copiedURL;
    std::vector<tessra::Item> teams;
    std::vector<tessra::Item> projects;
    std::vector<tessra::Item> folders;
    std::string teamID;
    std::string projectID;
    std::string parentID;
    std::string folderName = "未整理";
    std::vector<tessra::Item> folderPath;
    std::vector<tessra::Item> folderDraftPath;
    std::string folderParent;
    tessra::Progress progress;
    double displayFraction = 0;
    // Animation start times are in the toolkit's frame time (`now`, which is `ui.time()` in a frame),
    // so that a test harness moving its clock drives every animation; empty means unset.
    std::optional<double> progressTick;
    bool finishing = false;
    std::optional<double> finishAt;
    std::optional<double> resultEnterAt;
    kit::Rect bodyRect;
    kit::Rect progressRingRect;
    std::function<void()> cancel;

    // The toolkit application whose interface thread owns this record, and the background threads.
    kit::App* ui = nullptr;
    taskGroup tasks;
    bool openingToken = false;
    // The saves of the state file: the state to save next, and whether the saving task runs.
    struct stateSaves {
        std::mutex mutex;
        std::optional<tessra::State> next;
        bool running = false;
    } saves;
    // The "无法读取设置：…" line of start-up: the jobs that start-up itself runs do not clear it.
    std::string startupErr;
    // How long the background work waits and may take; tests shorten them.
    struct timings {
        Clock::duration job = std::chrono::seconds(120);
        Clock::duration previewPoll = std::chrono::seconds(10);
        Clock::duration scan = std::chrono::seconds(15);
        Clock::duration loginPoll = std::chrono::seconds(3);
        Clock::duration loginCheck = std::chrono::seconds(10);
        Clock::duration loginLifetime = std::chrono::seconds(600);
        Clock::duration avatar = std::chrono::seconds(15);
    } timing;
    // The clock of the login flow (pending logins and poll cadence); tests inject their own.
    std::function<Clock::time_point()> loginClock = [] { return Clock::now(); };
    // Builds the service client of a settings and account; tests point it at their own service.
    std::function<tessra::Client(const tessra::Settings&, const tessra::Auth&)> newClient = tessra::NewClient;

    desktop(kit::App& app, base::Context context, tessra::State loaded, axure::Collector c);

    // Runs one slow job in the background with a 120 s deadline; dropped while busy or uploading.
    void run(job j);
    // Applies `step` on the interface thread and redraws; waits for it when called from elsewhere.
    // Nothing is applied once `ctx` is cancelled or the application is shutting down.
    void update(std::function<void()> step);
    // The same without waiting: `step` runs on the interface thread later, in the order of posting
    // (also with `update`'s steps), and is dropped as theirs are.
    void post(std::function<void()> step);
    // Saves the state file on a background task (protecting the token may wait for the desktop's
    // secret store or its prompt): the saves run one at a time, the latest state replacing one not yet
    // begun. A failure is shown in `err` when it comes, so a job started meanwhile does not clear it.
    void persist();
    // Whether a save is under way or waiting.
    bool saving();
    // Opens the token that start-up read sealed, on a background task: the window does not wait for
    // the secret store. Meanwhile `openingToken` is set; a token that does not open leaves the run
    // signed out and the stored value as it was.
    void openStoredToken();
    // The close and quit guards: refused, with the reason in `err`, while an upload runs.
    bool closeRequested();
    bool quitRequested();
    void redraw(kit::FrameCause cause = kit::FrameCause::Update);
    // The toolkit's clock in seconds: the time the animation fields above are measured in.
    double now() const;

    // Runs `step` on the interface thread every `period` until `ctx` ends; a tick that comes while the
    // previous step is still being applied is dropped. The window is redrawn only when the step says
    // that it changed something, so that an idle window draws nothing between ticks.
    void every(Clock::duration period, std::function<bool()> step);

    // Preview polling (polling.cpp).
    void startPreviewPolling();
    // Starts a scan unless one runs or the controller is busy; whether it started one.
    bool refreshPreviews();
    void applyDiscoveredPreview(const axure::Preview& preview, bool final);

    // Destination selection (selection.cpp).
    void restoreSelection();
    void syncTeamSelection();
    void autoSelectTeam();
    void loadProjects(bool restore);
    void loadFolders(std::vector<tessra::Item> path);
    void clearFolderSelection();
    void saveSelection();
    void resetAccount();
    // The user's choices: a team in the team list, a project in the project list, the folder browser's
    // confirm button.
    void chooseTeam(const std::string& id);
    void chooseProject(const std::string& id);
    void confirmFolder();

    // Login flow and account (login.cpp).
    void detect();
    // The start-up check of a stored account: its profile and teams.
    void checkAccount();
    void startLoginPolling();
    // Polls the pending login when it is due, or drops it once expired; whether it did either.
    bool checkLogin();
    void cancelLogin();
    void acceptLogin(tessra::Auth auth);
    void loadLoginTeams();
    void loadAvatar();
    // The login screen's button: a new login, polled at once; it is dropped when no browser opens.
    void startLogin();
    // The account menu: "切换用户" forgets the account and starts a login (dropped, as the login screen's,
    // when no browser opens); "退出登录" only forgets it.
    void switchUser();
    void signOut();
    // The client of the current settings and account.
    tessra::Client client() const;
    // Makes a new browser login the pending one; returns the address to open.
    std::string newLogin();
    // Opens a new login's address; when no browser opens, that login is dropped and `err` says why.
    void openLoginPage(const std::string& address);

    // Upload flow (upload_flow.cpp).
    // The name each preview's prototype is uploaded under, by root: its file name, or the default name
    // without one; the first root (in byte order) keeps a name, later ones get the next free counter.
    // Ticks do not change it.
    std::map<std::string, std::string> previewNames() const;
    // One input per ticked preview, in the order of `previews`, into the chosen project and folder.
    std::vector<tessra::UploadInput> uploadInputs() const;
    // Whether a preview is ticked: unless `checkedPreviews` holds false for its root.
    bool previewChecked(const axure::Preview& preview) const;
    // The upload button: checks the inputs and the account, then runs the batch in the background.
    void startUpload();
    // A progress report of the batch, on the interface thread: the fraction never moves back.
    void applyUploadProgress(tessra::Progress report);
    // The batch's outcome, on the interface thread.
    void completeUpload(const std::vector<tessra::UploadInput>& inputs, std::vector<tessra::Result> reached,
                        const std::optional<base::Error>& failure);
    // The progress screen's cancel button; refused while the batch saves.
    void cancelUpload();

    // Software updates (updates.cpp): the mirrors of the update service's switches, set now and after
    // each change the service reports, until the window closes.
    void setupUpdates();

    // Selection icons (selection_icons.cpp): the service's static-file host (the same in developer mode)
    // unless `iconHost` names another, and the downloads that the icons of `items` still need (four
    // workers; a reference once).
    std::string staticHost() const;
    void loadSelectionIcons(const std::vector<tessra::Item>& items);
};

// The name of a prototype whose preview has no file name.
inline constexpr std::string_view defaultPrototypeName = "未命名原型.rp";

// What a batch reached: the results of the prototypes saved, in order, and the error that stopped it.
struct batchOutcome {
    std::vector<tessra::Result> results;
    std::optional<base::Error> err;
};
using progressFn = std::function<void(const tessra::Progress&)>;
using uploadFn =
    std::function<base::Result<tessra::Result>(const base::Context&, const progressFn&, const tessra::UploadInput&)>;

// Uploads `inputs` strictly one after the other with `upload` until one fails or `ctx` ends. Each report
// reaches `progress` as a fraction of the whole batch (never lower than an earlier one) with the detail
// "<position> / <count> · <name> · <detail>". A failure comes back as "<name>：<cause>", the cause
// attached. Runs on a background task; `progress` may be called from any thread.
batchOutcome uploadBatch(const base::Context& ctx, const std::vector<tessra::UploadInput>& inputs, const uploadFn& upload,
                         const progressFn& progress);

// The name shown for a folder: "[default-unorganizedDir]" is shown as "[未整理]".
std::string folderDisplayName(const tessra::Item& folder);

// A picture reference written as a JSON object of texts: the "__p" prefix followed by the value of the
// first of `sizes` that holds one; "" when none does or the text is not such an object.
std::string sizedPictureURL(std::string_view reference, std::initializer_list<const char*> sizes);

// The address of the avatar picture that the account's avatar text names, or "".
std::string avatarURL(std::string_view avatar);

// The download address of a team or project icon reference on `staticHost`; "" when the reference
// needs no download (a built-in line icon) or cannot be resolved.
std::string selectionIconURL(std::string_view reference, std::string_view staticHost);

// Pictures are decoded at the size they are shown at, on screens of up to three device pixels per
// logical one: the 28 px avatar and the 20 px icons. The icons downloaded are kept within 8 MiB.
inline constexpr int avatarPictureSide = 96, iconPictureSide = 64;
inline constexpr std::size_t iconCacheBytes = 8 << 20;

// Downloads and decodes one picture (at most 4 MiB, status 200, redirects followed, `timeout` from
// `ctx`), a bitmap scaled down to `maxSide` pixels on its long side; nothing on any failure, a body
// cut at the limit included.
std::optional<kit::Image> fetchPicture(const base::Context& ctx, const std::string& address,
                                       base::Context::Clock::duration timeout, int maxSide = avatarPictureSide);

// Downloads and decodes one icon (8 s, status 200, at most 4 MiB; a bitmap, else an SVG of positive
// size); nothing on any failure.
std::optional<kit::Image> fetchSelectionIcon(const base::Context& ctx, const std::string& address);

// The record at start-up: the state file read (an unreadable or invalid one is reported in `err`
// and the state is kept as far as it was read; a sealed token opens in the background) and the collector with a 30 s client and the default
// backup roots. `ctx` is the application context.
std::unique_ptr<desktop> newDesktop(kit::App& app, const base::Context& ctx);

}  // namespace app
