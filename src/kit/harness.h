#pragma once
// Runs windows without a display, for tests, screenshots and benchmarks: frames are built, laid out and
// painted exactly as on screen; input is injected; the committed tree can be queried.
#include <QImage>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/app.h"
#include "kit/scene.h"
#include "kit/ui.h"

namespace kit {

struct HarnessOptions {
    Size size{440, 560};
    float scale = 2;
    double time = 0;
    bool dark = false, reducedMotion = false, backdrop = false;
    bool autoSettle = true;
    TitleBarInsets insets{};
    std::string version{"0.0.0"};  // the application's version string
    std::string openUrlError{};     // when set, opening an address fails with this reason
};

struct Query {
    enum class By { Label, Text, Key } by = By::Label;
    std::string value;
    std::uint64_t keyHash = 0;
    std::shared_ptr<Query> ancestor;
    static Query label(std::string_view s) { return {By::Label, std::string(s), 0, nullptr}; }
    static Query text(std::string_view s) { return {By::Text, std::string(s), 0, nullptr}; }
    static Query key(std::uint64_t k);
    static Query key(std::string_view k);
    Query within(Query a) && {
        ancestor = std::make_shared<Query>(std::move(a));
        return std::move(*this);
    }
};

struct Found {
    Id id = 0;
    Kind kind = Kind::Box;
    Rect bounds, visualBounds;
    bool disabled = false, hovered = false, pressed = false, focused = false, checkable = false, checked = false;
    bool hasPopup = false, expanded = false;
    bool listBox = false, option = false, selected = false;
    bool progressBar = false;
    float progress = -1;  // a progress bar's fraction; negative while unknown
    Color background, textColor, borderColor;
    float opacity = 1;
    std::string label, visibleText, tooltip, description;
    float fontSize = 0;
    int weight = 400;
};

class Harness;

// One window or popup under test.
class Surface {
public:
    Surface(Harness& h, Window* w) : h_(h), w_(w) {}
    void frame();  // runs one frame now, pending or not
    int settle(int maxFrames = 50);
    bool idle() const;
    int frames() const;
    void move(Point p);
    void press(Point p, MouseButton b = MouseButton::Left);
    void release(Point p, MouseButton b = MouseButton::Left);
    void click(Point p);
    void click(const Query& q);
    // Positive dy scrolls the content up (further down the page). Pixel deltas (touchpads) apply at
    // once; wheel notches (`pixels` false) glide in over 120 ms of the clock.
    void wheel(Point p, float dx, float dy, bool pixels = true);
    void key(Key k, Mods m = {});
    std::optional<Found> find(const Query& q) const;
    std::vector<Found> findAll(const Query& q) const;
    std::vector<std::string> menuItems() const;  // the drop-down menu last opened here
    void chooseMenuItem(std::string_view text);
    const QImage& image() const;
    bool savePng(const std::filesystem::path& path) const;
    Window& window() const { return *w_; }
    Scene& scene() const;

protected:
    friend class Harness;
    bool matches(const Query& q, std::uint32_t node) const;
    Found describe(std::uint32_t node) const;
    void autoSettle();
    Harness& h_;
    Window* w_;
    std::optional<Scene::OpenMenu> menu_;
    bool swallowRelease_ = false;
};

class Harness : public Surface {
public:
    explicit Harness(View view, HarnessOptions options = {});
    ~Harness();
    void setSize(Size s);
    void setScale(float dpr);
    void setTime(double t);
    void advance(double seconds);  // 1/60 s steps, a frame per step while something animates
    void setDark(bool dark);
    void setReducedMotion(bool on);
    void setBackdrop(bool on);
    void setInsets(TitleBarInsets insets);
    void setOpenUrlError(std::string reason) { options_.openUrlError = std::move(reason); }
    Surface* popup();  // the newest open popup
    const Theme& theme() const;
    App& app() { return *app_; }
    std::vector<std::string> openedUrls() const { return urls_; }

    // Used by the kit's headless application.
    double clock() const { return time_; }
    const HarnessOptions& options() const { return options_; }
    void recordUrl(std::string url) { urls_.push_back(std::move(url)); }
    std::string clipboard;
    int settleAll(int maxFrames);
    bool anyPending() const;

private:
    HarnessOptions options_;
    double time_ = 0;
    std::unique_ptr<App> app_;
    std::map<std::uint64_t, std::unique_ptr<Surface>> popups_;
    std::vector<std::string> urls_;
};

// Compares two images channel by channel; true when no channel differs by more than maxChannelDiff.
bool imagesMatch(const QImage& a, const QImage& b, int maxChannelDiff);

}  // namespace kit
