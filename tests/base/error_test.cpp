/*
 * Checks errors and the Results that carry them. An Error has a text and may have a cause, forming
 * a chain that is() searches for a certain condition and as<>() for a payload of a certain type.
 * Conditions are told apart by identity, so wrapping or copying an error keeps it recognisable
 * while an equal text does not. TRY and TRY_ASSIGN build on this by returning the first error of a
 * sequence unchanged.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace {

// A plain struct with no tie to base::Error: a payload is found by its type alone.
struct statusPayload {
    int status;
};

TEST(Error, WrapKeepsCauseAndPrefixesText) {
    base::Error cause("连接被拒绝");
    // wrap() puts nothing between the two texts, so the prefix has to bring its own colon.
    base::Error err = base::Error::wrap("无法连接Tessra服务：", cause);
    EXPECT_EQ(err.text(), "无法连接Tessra服务：连接被拒绝");
    ASSERT_NE(err.cause(), nullptr);
    EXPECT_EQ(err.cause()->text(), "连接被拒绝");
    EXPECT_TRUE(is(err, cause));
}

TEST(Error, SentinelsCompareByIdentityNotText) {
    const base::Error pending = base::Error::sentinel("等待确认");
    // The text is the same but the condition is new: each call of sentinel() makes a distinct one,
    // so a sentinel has to be created once and shared.
    const base::Error lookalike = base::Error::sentinel("等待确认");
    base::Error wrapped = base::Error::wrap("外层：", base::Error::wrap("中层：", pending));
    EXPECT_TRUE(is(wrapped, pending));
    EXPECT_FALSE(is(wrapped, lookalike));
    EXPECT_FALSE(is(base::Error("等待确认"), pending));
    // A copy keeps the identity, so sentinels can be returned and stored by value.
    base::Error copy = pending;
    EXPECT_TRUE(is(copy, pending));
}

TEST(Error, AsFindsPayloadThroughChain) {
    base::Error inner = base::Error::withPayload("服务返回 404", statusPayload{404});
    base::Error outer = base::Error::wrap("上传失败：", inner);
    const statusPayload* p = as<statusPayload>(outer);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->status, 404);
    // Only the stored type matches: asking for int does not reach the int inside the payload.
    // Without a match the result is null, also for an error with no payload.
    EXPECT_EQ(as<int>(outer), nullptr);
    EXPECT_EQ(as<statusPayload>(base::Error("无")), nullptr);
}

TEST(Error, ResultCarriesValueOrError) {
    auto half = [](int v) -> base::Result<int> {
        if (v % 2 != 0) return base::fail("不是偶数");
        return v / 2;
    };
    EXPECT_EQ(half(4).value(), 2);
    ASSERT_FALSE(half(3).has_value());
    EXPECT_EQ(half(3).error().text(), "不是偶数");
}

// A chain of three steps through TRY and TRY_ASSIGN: the first failing step ends it with its own error
// (the same condition, not a copy of its text), and no later step runs.
TEST(Error, TryPassesTheFirstErrorOnAndStops) {
    const base::Error broken = base::Error::sentinel("第二步失败");
    struct Case {
        int failAt;  // 0: every step succeeds
        int wantSteps;
    };
    // wantSteps equals the failing step, since that one still runs and none after it does: a
    // failure in step 2 gives a count of 2.
    for (const Case c : {Case{0, 3}, Case{1, 1}, Case{2, 2}, Case{3, 3}}) {
        int steps = 0;
        auto step = [&](int n) -> base::Result<int> {
            ++steps;
            if (n == c.failAt) return base::fail(broken);
            return n * 10;
        };
        auto check = [&](int n) -> base::Result<void> {
            ++steps;
            if (n == c.failAt) return base::fail(broken);
            return {};
        };
        // The return type is spelled out because TRY and TRY_ASSIGN return an error from the
        // enclosing function, while the last line returns an int.
        auto chain = [&]() -> base::Result<int> {
            TRY_ASSIGN(const int first, step(1));
            TRY(check(2));
            int third = 0;
            // The target may be an existing variable as well as a new declaration, as with first
            // above; both forms are covered.
            TRY_ASSIGN(third, step(3));
            return first + third;
        };
        const auto got = chain();
        EXPECT_EQ(steps, c.wantSteps) << "failAt " << c.failAt;
        if (c.failAt == 0) {
            // Step 1 gives 10 and step 3 gives 30; the check in between adds only to the count.
            EXPECT_EQ(got.value(), 40);
        } else {
            ASSERT_FALSE(got.has_value()) << "failAt " << c.failAt;
            EXPECT_TRUE(is(got.error(), broken));
        }
    }
}

// TRY on a Result the caller still holds leaves its error in place.
TEST(Error, TryKeepsANamedResult) {
    const base::Result<int> held = base::fail("保留");
    auto pass = [&]() -> base::Result<void> {
        // Just the error is passed on, so a Result<int> can be tried in a function that returns
        // Result<void>. Moving the error out of held would leave its text lost for the second
        // check below.
        TRY(held);
        return {};
    };
    EXPECT_EQ(pass().error().text(), "保留");
    EXPECT_EQ(held.error().text(), "保留");
}

}  // namespace
