// Base64 and random values from the system's cryptographic source, shared by the secret store, the
// login, the upload checksums and the development service.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base::crypto {

// Standard Base64 (RFC 4648, with padding).
std::string base64Encode(std::string_view bytes);
// Strict decoding: padding required, no white space, no other characters.
Result<std::string> base64Decode(std::string_view text);

// `n` bytes from the cryptographic random source; fails when it cannot give them.
Result<std::string> randomBytes(std::size_t n);
// `n` random bytes as 2n lowercase hexadecimal digits. Keys and tokens cannot be made safely without
// the random source, so a failure ends the process rather than carrying on with a guessable value.
std::string randomHex(std::size_t n);

}  // namespace base::crypto
