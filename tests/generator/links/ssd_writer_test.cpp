#include "generator/links/ssd_writer.h"

#include "common/base64.h"
#include "support/json_read_back.h"
#include "support/sample_nodes.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// Local time is UTC while a test runs.
class SSDWriterTest : public testing::Test
{
  protected:
    // The TZ member is set before SetUp runs, and tzset makes the C library reread it.
    void SetUp() override { tzset(); }
    void TearDown() override
    {
        // Resetting first restores the previous TZ, and only then does tzset reread it, so later
        // tests see the machine's own zone.
        zone_.reset();
        tzset();
    }

  private:
    // Held in a unique_ptr so that TearDown can end the override before calling tzset.
    std::unique_ptr<ScopedEnvironmentVariable> zone_ = std::make_unique<ScopedEnvironmentVariable>("TZ", "UTC");
};

std::string readBack(const std::string &subscription)
{
    return jsonReadBack(subscription, "ssd://", true);
}

// These three members appear in every document, whatever the nodes and user info hold.
const std::string fixedMembers = R"("port":1,"encryption":"aes-128-gcm","password":"lumbrick")";

TEST_F(SSDWriterTest, ListsSSNodesAndSSRNodesThatArePlainSS)
{
    const std::vector<Proxy> nodes = {
        ssNode("obfs", "aes-256-gcm", "pw", "obfs-local", "obfs=http"),
        node(ProxyKind::VMess, "other", "other.example.test", 1),
        ssrNode("plain SSR", "aes-256-cfb", "origin", "plain"),
        ssrNode("cipher SS lacks", "none", "origin", "plain"),
        ssrNode("other protocol", "aes-256-cfb", "auth_chain_a", "plain"),
        node(ProxyKind::Trojan, "other", "other.example.test", 1),
        node(ProxyKind::Snell, "other", "other.example.test", 1),
        node(ProxyKind::HTTP, "other", "other.example.test", 1),
        node(ProxyKind::HTTPS, "other", "other.example.test", 1),
        node(ProxyKind::SOCKS5, "other", "other.example.test", 1),
        ssNode("no plugin", "aes-256-gcm", "pw"),
        ssNode("v2ray", "aes-256-gcm", "pw", "v2ray-plugin", "mode=websocket"),
    };
    // The ids count only the listed servers, 0 to 3. simple-obfs stands in for obfs-local. The
    // plain SSR node has no plugin members, while an SS node without a plugin has empty ones.
    // Other kinds, the SSR node with cipher "none" and the SSR node with another protocol are all
    // skipped.
    EXPECT_EQ(readBack(buildSSDSubscription(nodes, "My Airport", "")),
              R"({"airport":"My Airport",)" + fixedMembers +
                  R"(,"servers":[)"
                  R"({"server":"ss.example.test","port":8388,"encryption":"aes-256-gcm","password":"pw",)"
                  R"("plugin":"simple-obfs","plugin_options":"obfs=http","remarks":"obfs","id":0},)"
                  R"({"server":"ssr.example.test","port":9443,"encryption":"aes-256-cfb","password":"ssr-pass",)"
                  R"("remarks":"plain SSR","id":1},)"
                  R"({"server":"ss.example.test","port":8388,"encryption":"aes-256-gcm","password":"pw",)"
                  R"("plugin":"","plugin_options":"","remarks":"no plugin","id":2},)"
                  R"({"server":"ss.example.test","port":8388,"encryption":"aes-256-gcm","password":"pw",)"
                  R"("plugin":"v2ray-plugin","plugin_options":"mode=websocket","remarks":"v2ray","id":3}]})");
}

struct InfoCase
{
    const char *name;
    std::string userInfo;
    std::string members; // between the fixed members and "servers"
};

void PrintTo(const InfoCase &row, std::ostream *out)
{
    *out << row.name;
}

class SSDInfoTest : public SSDWriterTest, public testing::WithParamInterface<InfoCase>
{
};

// The document as written, so that the number texts show (1.0, not 1).
TEST_P(SSDInfoTest, WritesTrafficAndExpiry)
{
    // No nodes and an empty airport name: the document falls back to the airport name "SSD".
    const std::string subscription = buildSSDSubscription({}, "", GetParam().userInfo);
    // rfind at position 0 tests only for the prefix.
    ASSERT_EQ(subscription.rfind("ssd://", 0), 0u);
    const std::string document = base64Decode(subscription.substr(6));
    EXPECT_EQ(document, R"({"airport":"SSD",)" + fixedMembers + GetParam().members + R"(,"servers":[]})");
}

// Amounts are bytes divided by 1073741824, and used is upload plus download. For example,
// 536870912 + 1073741824 = 1610612736, which gives 1.5, and 1.073741824e34 gives 1e25. In these
// rows, any non-empty user info gives both traffic members. An empty expire gives no expiry
// member. A non-numeric or out-of-range expire is written as the epoch. Expiry is written as
// "YYYY-MM-DD HH:MM" in local time.
const InfoCase infoCases[] = {
    {"NoInformationNoMembers", "", ""},
    {"GigabytesWithoutExpiry", "upload=0; download=1073741824; total=2147483648",
     R"(,"traffic_used":1.0,"traffic_total":2.0)"},
    {"HalvesAndHugeAmounts", "upload=536870912; download=1073741824; total=1.073741824e34",
     R"(,"traffic_used":1.5,"traffic_total":1e25)"},
    {"MissingOrUnreadableAmountsCountZero",
     "upload=12abc; download=1,000; expire=", R"(,"traffic_used":0.0,"traffic_total":0.0)"},
    {"ExpiryAfter2038", "upload=0; download=0; total=0; expire=4102444800",
     R"(,"traffic_used":0.0,"traffic_total":0.0,"expiry":"2100-01-01 00:00")"},
    {"ExpiryInLocalMinutes", "total=0; expire=1738310400",
     R"(,"traffic_used":0.0,"traffic_total":0.0,"expiry":"2025-01-31 08:00")"},
    {"NonNumericExpiryIsTheEpoch", "expire=never",
     R"(,"traffic_used":0.0,"traffic_total":0.0,"expiry":"1970-01-01 00:00")"},
    {"ExpiryBeyondTheCalendarIsTheEpoch", "expire=9223372036854775807",
     R"(,"traffic_used":0.0,"traffic_total":0.0,"expiry":"1970-01-01 00:00")"},
    {"SumThatIsNotFiniteIsZero", "upload=1.7e308; download=1.7e308; total=3221225472",
     R"(,"traffic_used":0.0,"traffic_total":3.0)"},
};

INSTANTIATE_TEST_SUITE_P(Table, SSDInfoTest, testing::ValuesIn(infoCases),
                         [](const testing::TestParamInfo<InfoCase> &info) { return std::string(info.param.name); });

// The JSON writer refuses infinity and would leave "traffic_used": without
// a value; an independent reader must find a number.
TEST_F(SSDWriterTest, InfiniteTrafficStillReadsBackAsJson)
{
    // Here total=1e400 reads as 0 through textToDouble, and the infinite sum of used traffic is
    // written as 0.0.
    EXPECT_EQ(readBack(buildSSDSubscription({}, "A", "upload=1.7e308; download=1.7e308; total=1e400")),
              R"({"airport":"A",)" + fixedMembers + R"(,"traffic_used":0.0,"traffic_total":0.0,"servers":[]})");
}

TEST_F(SSDWriterTest, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    // The airport byte 0xFF and the remark's 0xE9 each become U+FFFD.
    EXPECT_EQ(readBack(buildSSDSubscription({ssNode("caf\xE9", "aes-256-gcm", "pw")}, "\xFF", "")),
              "{\"airport\":\"\uFFFD\"," + fixedMembers +
                  R"(,"servers":[)"
                  R"({"server":"ss.example.test","port":8388,"encryption":"aes-256-gcm","password":"pw",)"
                  R"("plugin":"","plugin_options":"","remarks":")"
                  "caf\uFFFD"
                  R"(","id":0}]})");
}

TEST(SSDWriter, TextToDoubleTakesOnlyAWholeNumber)
{
    // Only a text that is wholly one finite decimal number, with whitespace around it allowed,
    // gives a value. A partial number, an overflow, inf, nan or hex gives 0.
    const std::pair<std::string, double> cases[] = {
        {"12", 12},   {" 1.5\t\n", 1.5}, {"-2e3", -2000}, {"+3", 3},  {".5", 0.5},  {"12abc", 0},
        {"1,000", 0}, {"", 0},           {" ", 0},        {"abc", 0}, {"1e400", 0}, {"-1e400", 0},
        {"inf", 0},   {"nan", 0},        {"0x10", 0},     {"1 2", 0},
    };
    for (const auto &[text, number] : cases)
        EXPECT_EQ(textToDouble(text), number) << '"' << text << '"';
}

} // namespace
