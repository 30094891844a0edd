/*
 * Tests detectClientFromUserAgent, which sets a target, a newNames flag and a Surge version from a
 * User-Agent string, and versionAtLeast, which compares dotted versions one numeric component at a
 * time. Every table row starts from the same values, so a row that fits shows by what it changed.
 * The last test shows that a malformed version throws only once the comparison reaches the bad
 * component.
 */
#include "server/user_agent.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// One row: the agent sent, and the target, newNames and surgeVersion the call must leave behind.
struct DetectionCase
{
    std::string agent;
    std::string target;
    TriState newNames;
    int32_t surgeVersion;
};

// Callers start from target "auto", flag True and version 7, so a row that
// clears the flag or keeps the version shows.
TEST(ClientDetection, FirstFittingRowDecides)
{
    const DetectionCase cases[] = {
        {"ClashForAndroid/2.4.14", "clash", TriState::True, 7},
        {"ClashForAndroid/1.5.2R", "clashr", TriState::False, 7},
        {"ClashForAndroid/1.5.2", "clash", TriState::False, 7},
        {"ClashForAndroid/2.0.1R", "clash", TriState::True, 7},
        {"ClashforWindows/0.10.2", "clash", TriState::False, 7},
        {"ClashforWindows/0.11", "clash", TriState::True, 7},
        {"ClashforWindows/0.19.3", "clash", TriState::True, 7},
        {"ClashX Pro/1.0", "clash", TriState::True, 7},
        {"ClashX/0.12", "clash", TriState::True, 7},
        {"ClashX/0.13.1", "clash", TriState::True, 7},
        {"Surge/1419", "surge", TriState::False, 4},
        {"Surge/1418", "surge", TriState::False, 3},
        {"Surge/899", "surge", TriState::False, 2},
        {"Surge/906 CFNetwork x86_64", "surge", TriState::False, 4},
        {"Surge/500 CFNetwork x86_64", "surge", TriState::False, 3},
        {"Surge iOS", "surge", TriState::False, 2},
        {"Quantumult%20X/1.0.10", "quanx", TriState::Undef, 7},
        {"Quantumult/1.0", "quan", TriState::Undef, 7},
        {"Kitsunebi/1.2", "v2ray", TriState::Undef, 7},
        {"Loon/2.1", "loon", TriState::Undef, 7},
        {"Shadowrocket/1000", "mixed", TriState::Undef, 7},
        {"Surfboard/2.0", "surfboard", TriState::Undef, 7},
        {"Trojan-Qt5/1.0", "trojan", TriState::Undef, 7},
        {"V2RayX/1.0", "v2ray", TriState::Undef, 7},
        // No row fits: nothing changes.
        {"clashx/0.13", "auto", TriState::True, 7},
        {"Clas", "auto", TriState::True, 7},
        {"", "auto", TriState::True, 7},
        {"Mozilla/5.0 Clash", "auto", TriState::True, 7},
    };
    // The outputs are reset for each row, so a row that changes nothing cannot pass on the
    // previous row's results.
    for (const DetectionCase &c : cases) {
        std::string target = "auto";
        TriState newNames = TriState::True;
        int32_t version = 7;
        detectClientFromUserAgent(c.agent, target, newNames, version);
        // Streaming the agent names the failing row, since all rows run inside one test.
        EXPECT_EQ(target, c.target) << c.agent;
        EXPECT_EQ(newNames, c.newNames) << c.agent;
        EXPECT_EQ(version, c.surgeVersion) << c.agent;
    }
}

TEST(ClientDetection, VersionComparisonByComponents)
{
    EXPECT_TRUE(versionAtLeast("2.4.14", "2.0"));
    EXPECT_FALSE(versionAtLeast("1.9", "2.0"));
    EXPECT_FALSE(versionAtLeast("0.12.5", "0.13"));
    // A left side that ends first still passes: "2" and "2." are both taken as at least "2.1".
    EXPECT_TRUE(versionAtLeast("2", "2.1"));
    EXPECT_TRUE(versionAtLeast("2.", "2.1"));
    // Components compare as numbers: 10 is above 9, although "10" sorts before "9" as text.
    EXPECT_TRUE(versionAtLeast("10", "9"));
    EXPECT_TRUE(versionAtLeast("1419", "1419"));
}

TEST(ClientDetection, MalformedVersionRaisesOnlyWhenReached)
{
    // An empty component fails conversion with invalid_argument; a component too large to convert
    // raises out_of_range.
    EXPECT_THROW(versionAtLeast("2..1", "2.0"), std::invalid_argument);
    EXPECT_THROW(versionAtLeast("99999999999", "2.0"), std::out_of_range);
    std::string target = "auto";
    TriState newNames = TriState::Undef;
    int32_t version = 3;
    // A first component of 2 does not decide on its own, so the empty second component is reached
    // and the exception leaves detection.
    EXPECT_THROW(detectClientFromUserAgent("ClashForAndroid/2..1", target, newNames, version), std::invalid_argument);
    // The first component already decides: row 1 is passed over.
    detectClientFromUserAgent("ClashForAndroid/1..2", target, newNames, version);
    EXPECT_EQ(target, "clash");
    EXPECT_EQ(newNames, TriState::False);
}

} // namespace
