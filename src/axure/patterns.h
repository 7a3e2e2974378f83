// Options shared by the regular expressions of this package.
#pragma once

#include <re2/re2.h>

namespace axure {

// The patterns are ASCII; matching the input as Latin-1 bytes accepts any byte sequence (Axure's files
// and pages are not always valid UTF-8) and is faster than decoding UTF-8.
inline RE2::Options latin1() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return options;
}

}  // namespace axure
