// Ed25519 signatures of update packages.
#pragma once

#include <string_view>

#include "base/error.h"

namespace update {

// Whether `signature` (standard Base64 of 64 bytes) is a valid Ed25519 signature of `message` by the
// key `publicKey` (standard Base64 of the 32-byte public key). Any failure, a malformed key or
// signature among them, is an error.
base::Result<void> verifySignature(std::string_view publicKey, std::string_view signature, std::string_view message);

}  // namespace update
