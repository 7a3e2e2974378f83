// The tessradrop executable. With -inspect (or -collect) and a local Axure preview address it works as a
// read-only command-line tool that prints JSON; without options it runs the desktop application.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "axure/preview.h"
#include "base/context.h"
#include "main/command_line.h"
#include "main/console.h"
#if defined(TESSRA_GUI)
#include "main/run_desktop.h"
#endif

namespace {

// Writes the error's text to standard error and ends the process with status 1.
[[noreturn]] void fail(const base::Error& err) {
    std::cerr << err.text() << '\n';
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    app::parsedArguments parsed = app::parseArguments(app::programArguments(argc, argv));
    const app::options& opts = parsed.values;
    // Whatever is printed goes to the shell that started the program; the desktop interface has none.
    if (parsed.what != app::parsedArguments::outcome::run || !opts.inspect.empty() || !opts.collect.empty())
        app::attachParentConsole();
    switch (parsed.what) {
        case app::parsedArguments::outcome::help:
            std::cout << app::usage();
            return 0;
        case app::parsedArguments::outcome::error:
            std::cerr << parsed.error << '\n' << app::usage();
            return 2;
        case app::parsedArguments::outcome::run: break;
    }
    if (opts.inspect.empty() && opts.collect.empty()) {
#if defined(TESSRA_GUI)
        if (auto err = app::runDesktop(argc, argv)) ::fail(*err);
        return 0;
#else
        // A build without the desktop interface (the sanitizer and fuzzing builds) has only the tool.
        std::cerr << app::usage();
        return 2;
#endif
    }

    // One deadline for the whole command.
    base::Context ctx = base::Context::withTimeout(base::Context(), std::chrono::seconds(120));
    const axure::Collector collector{base::http::Client(std::chrono::seconds(30)), axure::DefaultBackupRoots()};
    const std::string& address = !opts.inspect.empty() ? opts.inspect : opts.collect;

    auto preview = collector.Inspect(ctx, address);
    if (!preview) ::fail(preview.error());
    if (opts.collect.empty()) {
        std::cout << app::previewJson(*preview) << '\n';
        return 0;
    }
    auto collected = collector.Collect(ctx, nullptr, *preview);
    if (!collected) ::fail(collected.error());
    std::cout << app::collectJson(collected->bytes, collected->files.size(), *preview) << '\n';
    return 0;
}
