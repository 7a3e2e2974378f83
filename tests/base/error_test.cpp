#include "base/error.h"

#include <gtest/gtest.h>

namespace {

struct statusPayload {
    int status;
};

TEST(Error, WrapKeepsCauseAndPrefixesText) {
    base::Error cause("连接被拒绝");
    base::Error err = base::Error::wrap("无法连接Tessra服务：", cause);
    EXPECT_EQ(err.text(), "无法连接Tessra服务：连接被拒绝");
    ASSERT_NE(err.cause(), nullptr);
    EXPECT_EQ(err.cause()->text(), "连接被拒绝");
    EXPECT_TRUE(is(err, cause));
}

TEST(Error, SentinelsCompareByIdentityNotText) {
    const base::Error pending = base::Error::sentinel("等待确认");
    const base::Error lookalike = base::Error::sentinel("等待确认");
    base::Error wrapped = base::Error::wrap("外层：", base::Error::wrap("中层：", pending));
    EXPECT_TRUE(is(wrapped, pending));
    EXPECT_FALSE(is(wrapped, lookalike));
    EXPECT_FALSE(is(base::Error("等待确认"), pending));
    base::Error copy = pending;
    EXPECT_TRUE(is(copy, pending));
}

TEST(Error, AsFindsPayloadThroughChain) {
    base::Error inner = base::Error::withPayload("服务返回 404", statusPayload{404});
    base::Error outer = base::Error::wrap("上传失败：", inner);
    const statusPayload* p = as<statusPayload>(outer);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->status, 404);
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

}  // namespace
