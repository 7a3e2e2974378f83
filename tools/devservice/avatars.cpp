// Pictures for the seeded users' avatars, on both ports under "/avatars/": the files of the avatars
// folder (a PNG, and a JPEG whose EXIF orientation turns it upright), "large.png" of 5 MiB (over any
// client's limit for an avatar) and 404 for every other name.
#include <fstream>
#include <iterator>

#include "service_impl.h"

namespace devservice {

void Service::Impl::addAvatarRoutes(Router& routes) {
    routes.addPrefix("GET", "/avatars/", [this](const HttpRequest& req, HttpBody& body, HttpResponse& res) {
        auto bytes = body.readAll(64 * 1024);
        if (!bytes) return refuseJSON(res, 413, "请求过大");
        if (recordAndFault(req, *bytes, res)) return;
        const std::string name = req.path.substr(std::string("/avatars/").size());
        if (name == "large.png") {
            // A PNG signature, then filler: the size is what the client must refuse.
            std::string picture = "\x89PNG\r\n\x1a\n";
            picture.resize(5 << 20, '\0');
            return res.set(200, std::move(picture), "image/png");
        }
        if (name != "designer.png" && name != "viewer.jpg") return refuseJSON(res, 404, "头像不存在");
        std::ifstream file(std::string(DEVSERVICE_AVATARS) + "/" + name, std::ios::binary);
        std::string picture{std::istreambuf_iterator<char>(file), {}};
        if (picture.empty()) return refuseJSON(res, 404, "头像不存在");
        res.set(200, std::move(picture), name.ends_with(".png") ? "image/png" : "image/jpeg");
    });
}

}  // namespace devservice
