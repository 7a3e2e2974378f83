// Pictures of the service on both ports: the seeded users' avatars under "/avatars/" (the files of the
// avatars folder: a PNG, and a JPEG whose EXIF orientation turns it upright; "large.png" of 5 MiB, over
// any client's limit; 404 for other names) and the static-file host's team and project icons, emoji
// under "/static/emoji/mscore/svg/" and icon collections under "/static/dodozi/<collection>/", drawn
// as small colour SVGs. Among the icons, "missing.svg" answers 404, "oversized.svg" 5 MiB and
// "slow.svg" only after 10 s.
#include <fstream>
#include <iterator>

#include "service_impl.h"

namespace devservice {

namespace {

constexpr std::size_t oversized = 5 << 20;

// A round badge whose colour follows the name, with the name's first letter.
std::string iconSvg(const std::string& name) {
    static const char* colours[] = {"#ff9f43", "#54a0ff", "#1dd1a1", "#ee5253", "#5f27cd", "#feca57"};
    const std::size_t pick = std::hash<std::string>{}(name) % std::size(colours);
    const std::string letter = name.empty() ? "?" : name.substr(0, 1);
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">)") +
           R"(<circle cx="20" cy="20" r="18" fill=")" + colours[pick] + R"("/>)" +
           R"(<text x="20" y="26" font-size="18" text-anchor="middle" fill="#ffffff">)" + letter + "</text></svg>";
}

}  // namespace

void Service::Impl::addPictureRoutes(Router& routes) {
    auto handled = [this](BodyHandler handler) {
        return withBody(std::move(handler), [](HttpResponse& res) { refuseJSON(res, 413, "请求过大"); });
    };
    routes.addPrefix("GET", "/avatars/", handled([](const HttpRequest& req, const std::string&, HttpResponse& res) {
        const std::string name = req.path.substr(std::string("/avatars/").size());
        if (name == "large.png") {
            // A PNG signature, then filler: the size is what the client must refuse.
            std::string picture = "\x89PNG\r\n\x1a\n";
            picture.resize(oversized, '\0');
            return res.set(200, std::move(picture), "image/png");
        }
        if (name != "designer.png" && name != "viewer.jpg") return refuseJSON(res, 404, "头像不存在");
        std::ifstream file(std::string(DEVSERVICE_AVATARS) + "/" + name, std::ios::binary);
        std::string picture{std::istreambuf_iterator<char>(file), {}};
        if (picture.empty()) return refuseJSON(res, 404, "头像不存在");
        res.set(200, std::move(picture), name.ends_with(".png") ? "image/png" : "image/jpeg");
    }));
    routes.addPrefix("GET", "/static/", handled([this](const HttpRequest& req, const std::string&, HttpResponse& res) {
        const std::string& path = req.path;
        const bool emoji = path.starts_with("/static/emoji/mscore/svg/");
        const bool collection = path.starts_with("/static/dodozi/") && path.find('/', 15) != std::string::npos;
        const auto slash = path.rfind('/');
        const std::string file = path.substr(slash + 1);
        if ((!emoji && !collection) || !file.ends_with(".svg") || file == "missing.svg")
            return refuseJSON(res, 404, "图标不存在");
        if (file == "oversized.svg") {
            std::string svg = iconSvg(file);
            svg.resize(oversized, ' ');
            return res.set(200, std::move(svg), "image/svg+xml");
        }
        if (file == "slow.svg") pause(std::chrono::seconds(10));
        res.set(200, iconSvg(file.substr(0, file.size() - 4)), "image/svg+xml");
    }));
}

}  // namespace devservice
