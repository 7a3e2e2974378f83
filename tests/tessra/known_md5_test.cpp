/*
 * Checks a lookup from SHA-256 to MD5 that is reached without an object: a miss, a hit, a repeated
 * key that keeps its first value, and removal of the oldest entry once the capacity is passed.
 */
#include "tessra/known_md5.h"

#include <gtest/gtest.h>

#include <string>

#include "base/context.h"
#include "tessra/blob.h"

namespace {

using namespace tessra;

TEST(KnownMD5, FindsWhatWasRememberedAndForgetsTheOldestPastItsCapacity) {
    auto sums = digests(base::Context(), "the same bytes");
    ASSERT_TRUE(sums);
    EXPECT_FALSE(knownMD5::find(sums->SHA256));
    knownMD5::remember(sums->SHA256, sums->MD5);
    EXPECT_EQ(knownMD5::find(sums->SHA256), sums->MD5);

    // Remembering a known SHA-256 again changes nothing, and the first entry is the first to go.
    knownMD5::remember(sums->SHA256, "another");
    EXPECT_EQ(knownMD5::find(sums->SHA256), sums->MD5);
    // Adds capacity - 1 entries, so with the first one the store is exactly full.
    for (std::size_t i = 1; i < knownMD5::capacity; ++i) knownMD5::remember("sha-" + std::to_string(i), "md5-" + std::to_string(i));
    EXPECT_EQ(knownMD5::find(sums->SHA256), sums->MD5);
    knownMD5::remember("one more", "md5");
    EXPECT_FALSE(knownMD5::find(sums->SHA256));
    EXPECT_EQ(knownMD5::find("sha-1"), "md5-1");
    EXPECT_EQ(knownMD5::find("one more"), "md5");
}

}  // namespace
