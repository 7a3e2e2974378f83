#pragma once
// Reading an HTTP/1.1 request head and naming what goes into an answer's head.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace previewsim {

struct Request {
    std::string method;
    std::string target;
    bool keepAlive = true;
    std::size_t contentLength = 0;
};

// Why a request could not be read; each has its answer, after which the connection closes.
struct Refusal {
    int status;
};

// Parses the request head (request line and header lines, without the empty line).
std::variant<Request, Refusal> parseHead(std::string_view head);

// The path of a request target: the authority of an absolute form dropped, query and fragment cut,
// percent escapes decoded. Nothing for a target that is not a path or holds a bad escape or a NUL.
std::optional<std::string> targetPath(std::string_view target);

// The Content-Type of a file, from the extension of its path.
std::string contentType(std::string_view path);

}  // namespace previewsim
