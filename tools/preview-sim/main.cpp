// preview-sim: serves a prototype folder or a synthetic prototype on 127.0.0.1 like Axure's preview
// server, prints the root address and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "preview_sim.h"
#include "stop_signals.h"

namespace {

// Goes to standard output for help and to standard error below a problem line. It ends with a
// newline, so callers print it as it is.
constexpr std::string_view usage =
    "用法：preview-sim [--port N] (--dir 文件夹 | --pages N [--plain] [--file-name 名称])\n"
    "  --port N          监听 127.0.0.1 上的端口 N（0 到 65535，默认 0：由系统分配）\n"
    "  --dir 文件夹      提供该文件夹中的全部文件\n"
    "  --pages N         提供一个含 N 个页面的合成原型（1 到 10000）\n"
    "  --plain           合成原型的数据文件不压缩，写成普通对象字面量\n"
    "  --file-name 名称  合成原型的文件名（写入 data/document.js 和 start.html 的 PREVIEW_INFO）\n";

// What parse() accepted. An option that was not given stays nullopt, and after a successful parse
// exactly one of dir and pages holds a value.
struct Arguments {
    int port = 0;
    std::optional<std::string> dir;
    std::optional<int> pages;
    bool plain = false;
    std::optional<std::string> fileName;
};

// Succeeds only when the whole text is a number within [low, high]: "80" gives 80, while "80x"
// stops early, "+80" and "" do not parse, and a number too large for int sets ec.
std::optional<int> integer(std::string_view text, int low, int high) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < low || n > high) {
        return std::nullopt;
    }
    return n;
}

// The arguments, or the text of what is wrong with them.
std::variant<Arguments, std::string> parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes the next argument by advancing the loop's own i, so the loop does not read that
        // value as an option. The text is not inspected: after `--dir --plain` the folder is
        // "--plain".
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--port") {
            auto v = value();
            if (!v) return std::string("参数 --port 缺少端口号");
            auto n = integer(*v, 0, 65535);
            if (!n) return "端口号无效：" + std::string(*v) + "（应为 0 到 65535 之间的整数）";
            a.port = *n;
        } else if (arg == "--dir") {
            auto v = value();
            if (!v || v->empty()) return std::string("参数 --dir 缺少文件夹路径");
            if (a.dir) return std::string("参数 --dir 只能给一次");
            a.dir = std::string(*v);
        } else if (arg == "--pages") {
            auto v = value();
            if (!v) return std::string("参数 --pages 缺少页面数");
            auto n = integer(*v, 1, 10000);
            if (!n) return "页面数无效：" + std::string(*v) + "（应为 1 到 10000 之间的整数）";
            a.pages = *n;
        } else if (arg == "--plain") {
            a.plain = true;
        } else if (arg == "--file-name") {
            auto v = value();
            if (!v) return std::string("参数 --file-name 缺少文件名");
            a.fileName = std::string(*v);
        } else {
            return "未知参数：" + std::string(arg);
        }
    }
    // These checks wait until all arguments are read, so the order in which the options are given
    // does not matter.
    if (a.dir && a.pages) return std::string("--dir 与 --pages 只能选一个");
    if (!a.dir && !a.pages) return std::string("需要 --dir 或 --pages 之一");
    if (a.dir && (a.plain || a.fileName)) return std::string("--plain 和 --file-name 只能与 --pages 一起使用");
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    // Help counts only as the sole argument; next to others, parse() reports it as unknown.
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << usage;
        return 0;
    }
    auto parsed = parse(argc, argv);
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        std::cerr << "preview-sim：" << *problem << "\n" << usage;
        // Exit status 2 stands for bad arguments or an unreadable folder, 1 for a server that
        // could not start.
        return 2;
    }
    const Arguments& args = std::get<Arguments>(parsed);

    previewsim::Files files;
    if (args.dir) {
        auto loaded = previewsim::loadDirectory(*args.dir);
        if (!loaded) {
            std::cerr << "preview-sim：" << loaded.error().text() << "\n";
            return 2;
        }
        files = std::move(*loaded);
    } else {
        previewsim::SyntheticOptions options;
        options.pages = *args.pages;
        options.compressed = !args.plain;
        if (args.fileName) {
            options.fileName = *args.fileName;
            options.previewInfoFileName = *args.fileName;
        }
        files = previewsim::synthetic(options);
    }

    // Every thread the server starts inherits this mask, so the signals reach only the wait below.
    const loopback::StopSignals stopSignals;
    // A write to a socket whose client has gone would otherwise end the whole process; ignored,
    // the signal leaves just a failed send.
    signal(SIGPIPE, SIG_IGN);

    // parse() has limited the port to 0 to 65535, so the cast loses nothing.
    auto server = previewsim::Server::start(std::move(files), static_cast<std::uint16_t>(args.port));
    if (!server) {
        std::cerr << "preview-sim：" << server.error().text() << "\n";
        return 1;
    }
    // endl flushes, so a program reading this through a pipe gets the address before the wait
    // begins.
    std::cout << (*server)->root() << std::endl;

    stopSignals.wait();
    // Destroys the server here, which stops and joins its threads while stopSignals still exists.
    server->reset();
    return 0;
}
