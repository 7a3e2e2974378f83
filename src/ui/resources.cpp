#include "ui/resources.h"

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>

// The resource data lives in a static library; naming its initialiser here makes the linker keep it
// and registers it before the first read. Q_INIT_RESOURCE must be used outside any namespace.
static void registerEmbeddedResources() { Q_INIT_RESOURCE(ui_resources); }

namespace ui {

namespace {

struct Resources {
    IconSet icons;
    kit::Image app;
};

// Written once by loadResources, read-only afterwards.
std::optional<Resources>& loaded() {
    static std::optional<Resources> r;
    return r;
}

constexpr const char* iconFolder = ":/icons";
constexpr const char* pathsFile = ":/icons/remix-paths.json";
constexpr const char* appIconFile = ":/app-icon-256.png";

base::Error resourceError(std::string_view resource, std::string_view cause) {
    return base::Error("内置资源 " + std::string(resource) + " 无法读取：" + std::string(cause));
}

base::Result<QByteArray> readResource(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return base::fail(resourceError(path.toStdString(), f.errorString().toStdString()));
    return f.readAll();
}

base::Result<kit::Image> decodeResource(const QString& path) {
    TRY_ASSIGN(const QByteArray bytes, readResource(path));
    auto image = kit::decodeImage(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!image) return base::fail(resourceError(path.toStdString(), image.error()));
    return std::move(*image);
}

// Every ".svg" entry directly in the embedded icon folder, keyed by its name without the extension.
// The names are compared here: a name filter would compile a regular expression, loading PCRE2 and
// its JIT at start for one suffix.
base::Result<IconSet> loadIcons() {
    IconSet set;
    QDirIterator it(iconFolder, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".svg"))) continue;
        TRY_ASSIGN(kit::Image image, decodeResource(path));
        set.emplace(it.fileInfo().completeBaseName().toStdString(), std::move(image));
    }
    if (set.empty()) return base::fail(resourceError(iconFolder, "没有图标"));
    return set;
}

}  // namespace

base::Result<RemixPaths> parseRemixPaths(std::string_view json) {
    try {
        return nlohmann::json::parse(json).get<RemixPaths>();
    } catch (const nlohmann::json::exception& e) {
        return base::fail(resourceError("icons/remix-paths.json", e.what()));
    }
}

base::Result<void> loadResources() {
    if (loaded()) return {};
    registerEmbeddedResources();

    Resources r;
    TRY_ASSIGN(r.icons, loadIcons());
    TRY_ASSIGN(r.app, decodeResource(appIconFile));

    loaded() = std::move(r);
    return {};
}

const IconSet& icons() {
    static const IconSet none;
    return loaded() ? loaded()->icons : none;
}

const kit::Image& icon(std::string_view name) {
    static const kit::Image none;
    const IconSet& set = icons();
    const auto it = set.find(name);
    return it == set.end() ? none : it->second;
}

// The table is read at its first use: it is large, and the first screens draw no icon from it.
const RemixPaths& remixPaths() {
    static const RemixPaths table = [] {
        registerEmbeddedResources();
        auto json = readResource(pathsFile);
        auto paths = json ? parseRemixPaths(std::string_view(json->constData(), static_cast<std::size_t>(json->size())))
                          : base::Result<RemixPaths>(std::unexpected(json.error()));
        if (paths) return std::move(*paths);
        std::fprintf(stderr, "%s\n", paths.error().text().c_str());  // no icon is found in it
        return RemixPaths{};
    }();
    return table;
}

const kit::Image& appIcon() {
    static const kit::Image none;
    return loaded() ? loaded()->app : none;
}

}  // namespace ui
