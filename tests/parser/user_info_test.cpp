/*
 * Tests the subscription user-info helpers. They find the subscription-userinfo header in raw
 * response text and turn traffic amounts such as "1.5GB" into bytes. They turn "left=" or
 * colon-separated date text into a timestamp against a given now. They build a userinfo string
 * from node remarks that regex rules rewrite into traffic or expiry text, and they read the same
 * figures from an SSD link. The fixture pins the time zone so that date text read in local time
 * gives fixed numbers. Every call passes the constant now instead of the real clock.
 */
#include "parser/user_info.h"

#include "common/base64.h"
#include "node_list_support.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

namespace {

// 2023-11-14 22:13:20 UTC, the clock of every test here.
constexpr int64_t now = 1700000000;

// Runs each test under a fixed time zone and puts the process's back after.
class UserInfoTest : public testing::Test
{
  protected:
    void SetUp() override { useTimeZone("UTC"); }
    void TearDown() override
    {
        timeZone_.reset();
        // tzset makes the C library re-read TZ once the scoped variable is gone; without it, later
        // tests could still convert times in the last zone used.
        tzset();
    }
    void useTimeZone(const std::string &zone)
    {
        timeZone_.reset();
        // The environment variable is held in the optional, so TZ keeps this value until the next
        // useTimeZone call or TearDown.
        timeZone_.emplace("TZ", zone);
        tzset();
    }

  private:
    std::optional<ScopedEnvironmentVariable> timeZone_;
};

// The header name matches in any letter case. Of the spaces after the colon only the first is
// dropped, and trailing spaces and tabs are cut, so "  upload=1 \t " gives " upload=1". When the
// text holds several responses, the first matching line wins.
TEST_F(UserInfoTest, HeaderValueComesFromFirstMatchingLine)
{
    const struct
    {
        const char *headers;
        const char *value;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nsubscription-userinfo: upload=1; download=2; total=3\r\n\r\n",
         "upload=1; download=2; total=3"},
        {"Subscription-UserInfo:  upload=1 \t \r\nX: y\r\n", " upload=1"},
        {"HTTP/1.1 302 Found\r\nSUBSCRIPTION-USERINFO: upload=9\r\n\r\nHTTP/1.1 200 OK\r\n"
         "Subscription-Userinfo: upload=1\r\n",
         "upload=9"},
    };
    for (const auto &row : cases) {
        std::string out;
        EXPECT_TRUE(parseUserInfoHeader(row.headers, out)) << row.headers;
        EXPECT_EQ(out, row.value);
    }
}

// No value after the space, no space after the colon, or a name that does not start the line all
// give false. The output string is left untouched in every such case.
TEST_F(UserInfoTest, HeaderWithoutValueOrSpaceGivesNothing)
{
    for (const char *headers : {"Subscription-UserInfo: \r\n", "Subscription-UserInfo:upload=1\r\n",
                                "X-Subscription-UserInfo: upload=1\r\n", ""}) {
        std::string out = "untouched";
        EXPECT_FALSE(parseUserInfoHeader(headers, out)) << headers;
        EXPECT_EQ(out, "untouched");
    }
}

// Units are binary multiples: 512MB is 512 × 1048576 = 536870912, and 1.5GB is 1.5 × 1073741824 =
// 1610612736. 15EB is 15 × 2^60, which still fits in 64 bits, while 16EB would be exactly 2^64 and
// gives 0.
TEST_F(UserInfoTest, TrafficTextToBytes)
{
    const struct
    {
        const char *text;
        uint64_t bytes;
    } cases[] = {
        {"", 0},
        {"512MB", 536870912},
        {"1.5GB", 1610612736},
        {"100B", 100},
        {" 1 GB", 1073741824},
        // Read in single precision: 0.1f is a little above 0.1.
        {"0.1GB", 107374184},
        {"10gb", 1},
        {"10GiB", 0},
        {"15EB", 17293822569102704640ull},
        // Amounts no byte count can hold give 0, never a wrapped figure.
        {"16EB", 0},
        {"99999999EB", 0},
        {"1e40GB", 0},
        {"-1GB", 0},
        {"infGB", 0},
        {"nanGB", 0},
    };
    for (const auto &row : cases)
        EXPECT_EQ(trafficTextToBytes(row.text), row.bytes) << row.text;
}

// "left=Nd" adds N × 86400 seconds to now: 30d gives now + 2592000, and fractions and negatives
// are allowed. Text without the d suffix, or with no number, gives now. Date text needs all six
// colon-separated fields. Out-of-range fields roll over, so month 13 of one year lands one second
// after the last second of the year before. Too few fields, a hyphen form or an extreme year gives
// 0.
TEST_F(UserInfoTest, ExpiryTextToTimestamp)
{
    const struct
    {
        const char *text;
        int64_t timestamp;
    } cases[] = {
        {"left=30d", now + 2592000},
        {"left=0.5d", now + 43200},
        {"left=-1d", now - 86400},
        {"left=30", now},
        {"left=", now},
        {"left=xd", now},
        {"left=1e300d", 0},
        {"2024:12:31:23:59:59", 1735689599},
        {"2024:13:01:00:00:00", 1735689600},
        {"2024:12:31:23:59", 0},
        {"-2147483648:1:1:0:0:0", 0},
        {"2024-12-31 23:59:59", 0},
    };
    for (const auto &row : cases)
        EXPECT_EQ(expiryTextToTimestamp(row.text, now), row.timestamp) << row.text;
}

// Under a zone that is one hour ahead in winter and two in summer, noon on a summer day is read
// with the daylight-saving state of now rather than of that day. From a winter now it is 11:00 UTC
// (summer + 11 × 3600); from a summer now it is 10:00 UTC.
TEST_F(UserInfoTest, ExpiryTakesDaylightSavingStateOfNow)
{
    useTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const int64_t winter = 1704067200; // 2024-01-01 00:00 UTC
    const int64_t summer = 1719792000; // 2024-07-01 00:00 UTC
    EXPECT_EQ(expiryTextToTimestamp("2024:07:01:12:00:00", winter), summer + 11 * 3600);
    EXPECT_EQ(expiryTextToTimestamp("2024:07:01:12:00:00", summer), summer + 10 * 3600);
}

// A node whose remark the rules read.
std::vector<Proxy> nodesNamed(const std::vector<std::string> &remarks)
{
    std::vector<Proxy> nodes;
    for (const std::string &remark : remarks) {
        // A default node with only its remark set, since the rules read nothing else.
        Proxy node;
        node.Remark = remark;
        nodes.push_back(node);
    }
    return nodes;
}

// A stream rule that turns "Traffic <query>" into the query itself.
const std::vector<RegexRule> streamRules = {{"^Traffic (.*)$", "$1", ""}};
// The matching rule for expiry text: "Expires <text>" is rewritten to the text, which is then read
// as an expiry.
const std::vector<RegexRule> timeRules = {{"^Expires (.*)$", "$1", ""}};

// The first node "HK 01" matches no rule and is passed over. Upload is always 0 and download is
// the used amount: 100GB with 40GB left gives 60GB = 64424509440. A percentage total is the share
// left, so 30GB used at 25% gives a total of 30 / 0.75 = 40GB. 10GB left at 150% gives 10 / 1.5...
// rather, 40GB left at 150% gives 40 / 1.5 ≈ 26.67GB = 28633115306, and because more is left than
// the total, used is 0.
TEST_F(UserInfoTest, DerivesTrafficFromStreamText)
{
    const struct
    {
        const char *streamText;
        const char *userInfo;
    } cases[] = {
        {"total=100GB&left=40GB", "upload=0; download=64424509440; total=107374182400"},
        {"total=100GB&used=60GB", "upload=0; download=64424509440; total=107374182400"},
        {"total=100GB", "upload=0; download=0; total=107374182400"},
        {"total=25%&used=30GB", "upload=0; download=32212254720; total=42949672960"},
        {"total=25%&left=10GB", "upload=0; download=32212254720; total=42949672960"},
        {"total=25%", "upload=0; download=0; total=0"},
        // More left than the plan holds: nothing used, never a wrapped figure.
        {"total=10GB&left=40GB", "upload=0; download=0; total=10737418240"},
        {"total=150%&left=40GB", "upload=0; download=0; total=28633115306"},
    };
    for (const auto &row : cases) {
        std::string out;
        EXPECT_TRUE(deriveUserInfoByRules(nodesNamed({"HK 01", std::string("Traffic ") + row.streamText}), streamRules,
                                          timeRules, out, now))
            << row.streamText;
        EXPECT_EQ(out, row.userInfo);
    }
}

TEST_F(UserInfoTest, FiguresThatCannotBeWorkedOutGiveNoInformation)
{
    // 100% with an amount used, or 0% with an amount left, would need a division by zero. The
    // other texts are unreadable, overflow, or are negative.
    for (const char *streamText : {"total=100%&used=1GB", "total=0%&left=1GB", "total=%&used=1GB",
                                   "total=abc%&left=1GB", "total=1e-30%&left=10EB", "total=-1GB"}) {
        std::string out = "untouched";
        EXPECT_FALSE(
            deriveUserInfoByRules(nodesNamed({std::string("Traffic ") + streamText}), streamRules, timeRules, out, now))
            << streamText;
        EXPECT_EQ(out, "untouched");

        // Once an expiry node is added, the same unusable traffic text gives zero traffic plus the
        // expiry instead of failing.
        EXPECT_TRUE(deriveUserInfoByRules(nodesNamed({std::string("Traffic ") + streamText, "Expires left=1d"}),
                                          streamRules, timeRules, out, now));
        EXPECT_EQ(out, "upload=0; download=0; total=0; expire=" + std::to_string(now + 86400)) << streamText;
    }
}

TEST_F(UserInfoTest, TimeRuleAloneGivesZeroTrafficWithExpiry)
{
    std::string out;
    // Only the time rule matches, so the traffic figures are all zero and the expire field is
    // still written.
    EXPECT_TRUE(
        deriveUserInfoByRules(nodesNamed({"HK", "Expires 2030:01:01:00:00:00"}), streamRules, timeRules, out, now));
    EXPECT_EQ(out, "upload=0; download=0; total=0; expire=1893456000");
}

TEST_F(UserInfoTest, RuleLeavingRemarkUnchangedIsPassedOver)
{
    // The first rule rewrites the remark to the same text, so it counts as no match and the second
    // rule is used.
    const std::vector<RegexRule> rules = {{"^Traffic (.*)$", "Traffic $1", ""}, {"^Traffic (.*)$", "$1", "ignored"}};
    std::string out;
    EXPECT_TRUE(deriveUserInfoByRules(nodesNamed({"Traffic total=1GB&used=1GB", "Expires 1969:12:31:00:00:00"}), rules,
                                      timeRules, out, now));
    // The expiry before 1970 cannot be written without a sign and is left out.
    EXPECT_EQ(out, "upload=0; download=1073741824; total=1073741824");
}

TEST_F(UserInfoTest, NoNodeOrNoMatchingRuleGivesNothing)
{
    std::string out = "untouched";
    // An empty node list, like remarks that no rule matches, gives false and leaves the output
    // untouched.
    EXPECT_FALSE(deriveUserInfoByRules({}, streamRules, timeRules, out, now));
    EXPECT_FALSE(deriveUserInfoByRules(nodesNamed({"HK 01", "JP 01"}), streamRules, timeRules, out, now));
    EXPECT_EQ(out, "untouched");
}

std::string ssdText(const std::string &json)
{
    return "ssd://" + base64Encode(json);
}

// SSD traffic figures count gibibytes. Download 13421772800 is 12.5 × 1073741824, and total
// 107374182400 is 100 GiB.
TEST_F(UserInfoTest, SSDFiguresAreInUnitsOfGibibytes)
{
    std::string out;
    EXPECT_TRUE(readSSDUserInfo(parserFixture("sources/ssd.txt"), out, now));
    EXPECT_EQ(out, "upload=0; download=13421772800; total=107374182400; expire=1893456000");

    // A total given as the string "100" is accepted. This expiry text gives no expire field, while
    // the traffic figures are still written.
    EXPECT_TRUE(readSSDUserInfo(
        ssdText(R"({"traffic_used":1.5,"traffic_total":"100","expiry":"2030-01-01 00:00","servers":[]})"), out, now));
    EXPECT_EQ(out, "upload=0; download=1610612736; total=107374182400");
}

TEST_F(UserInfoTest, SSDWithoutUsableFiguresGivesNothing)
{
    // Rows cover a missing total, a boolean used figure, a total too large for a byte count, a
    // negative used figure, JSON nested about 300000 levels deep and text that is not JSON. Each
    // must return false and leave the output untouched.
    for (const std::string &text :
         {ssdText(R"({"traffic_used":1.5})"), ssdText(R"({"traffic_used":true,"traffic_total":100})"),
          ssdText(R"({"traffic_used":1,"traffic_total":1e300})"), ssdText(R"({"traffic_used":-1,"traffic_total":1})"),
          ssdText("[" + std::string(300000, '[')), std::string("ssd://not json")}) {
        std::string out = "untouched";
        EXPECT_FALSE(readSSDUserInfo(text, out, now)) << text.substr(0, 60);
        EXPECT_EQ(out, "untouched");
    }
}

} // namespace
