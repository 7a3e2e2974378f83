// The command line of the tessradrop executable: its options and its JSON output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "axure/preview.h"

namespace app {

struct options {
    std::string inspect;  // preview address given with -inspect
    std::string collect;  // preview address given with -collect
};

// What the arguments ask for: run with these options, show the usage (exit 0), or stop with an error
// line and the usage (exit 2).
struct parsedArguments {
    enum class outcome { run, help, error } what = outcome::run;
    options values;
    std::string error;  // the error line, for outcome::error
};

// Reads the arguments after the program name. Options take "-name value" or "-name=value" with one or
// two dashes; reading stops at the first argument that is not an option, or after "--".
parsedArguments parseArguments(const std::vector<std::string>& args);

// The usage text: both options with their help texts.
std::string usage();

// The preview as compact JSON, keys in a fixed order, with "<", ">" and "&" written as \u escapes so
// that the output can be embedded in HTML unchanged.
std::string previewJson(const axure::Preview& preview);

// The result of -collect in the same form: "bytes", "fileCount" and "preview", in that order.
std::string collectJson(std::uint64_t bytes, std::size_t fileCount, const axure::Preview& preview);

}  // namespace app
