#include "config/settings.h"

#include <gtest/gtest.h>

namespace {

TEST(PreferenceSettings, DefaultsAreInfoLevelOneMebibyteAndNoStaleCache)
{
    const PreferenceSettings fresh;
    EXPECT_EQ(fresh.log_level.load(), 3);
    EXPECT_EQ(fresh.max_allowed_download_size.load(), 1048576u);
    EXPECT_FALSE(fresh.serve_cache_on_fetch_fail.load());
}

TEST(TriState, IsOneByteWithUnsetFalseAndTrueAtZeroTwoThree)
{
    EXPECT_EQ(sizeof(TriState), 1u);
    EXPECT_EQ(static_cast<int>(TriState::Undef), 0);
    EXPECT_EQ(static_cast<int>(TriState::False), 2);
    EXPECT_EQ(static_cast<int>(TriState::True), 3);
}

} // namespace
