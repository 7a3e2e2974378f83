// The reason phrase of an answer's status line.
#pragma once

#include <string_view>

namespace loopback {

// "Not Found" for 404 and so on; "Status" for a code not listed.
std::string_view reasonPhrase(int status);

}  // namespace loopback
