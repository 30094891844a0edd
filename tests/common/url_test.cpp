/*
 * Checks the URL helpers in common/url.h: percent encoding and decoding, IPv4 and IPv6 literal
 * tests, URL splitting, the fetchable-scheme check, proxy lookup in the environment and host
 * resolution. The proxy tests first hold ScopedEnvironmentVariable objects that unset all six
 * proxy variables, then set only what a case needs, so the answers do not depend on the machine
 * the tests run on.
 */
#include "common/url.h"

#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct TextCase
{
    std::string text, expected;
};

TEST(UrlTest, EncodeKeepsUnreservedBytesAndEscapesTheRestInUpperCase)
{
    // Letters, digits and "-._~" stay. Every other byte, NUL included, becomes '%' and two
    // upper-case hex digits.
    const TextCase cases[] = {
        {"", ""},
        {"aZ09-._~", "aZ09-._~"},
        {" ", "%20"},
        {"\xE4", "%E4"},
        {"a/b?c=d&e", "a%2Fb%3Fc%3Dd%26e"},
        {"+%", "%2B%25"},
        {std::string(1, '\0'), "%00"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(urlEncode(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(UrlTest, DecodeFollowsItsDigitRulesAndStopsAtAShortPercent)
{
    // A hex digit is 0 to 9 for digits and 10 plus the alphabet position for letters of either
    // case. So "%zz" is 35 * 16 + 35 = 595, kept as the byte 0x53, and "%G0" is 16 * 16 = 256,
    // which wraps to 0. A '%' before a non-alphanumeric stays, and one with fewer than two
    // characters after it ends the output.
    const TextCase cases[] = {
        {"a+b", "a b"},
        {"%41", "A"},
        {"100%", "100"},
        {"a%2", "a"},
        {"a%2Fb%2f", "a/b/"},
        {"%zz", "\x53"},               // letters count 10 plus their place in the alphabet
        {"%%41", "%A"},                // a "%" before a non-digit stays
        {"%G0", std::string(1, '\0')}, // 16 * 16 wraps to 0
        {"%E4%B8%AD", "\xE4\xB8\xAD"},
        {"%-1x", "%-1x"},
        {"\xFF%", "\xFF"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(urlDecode(c.text), c.expected) << c.text;
}

TEST(UrlTest, DecodeRestoresWhatEncodeWrote)
{
    std::string every;
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    // All 256 byte values must survive an encode and decode round trip.
    EXPECT_EQ(urlDecode(urlEncode(every)), every);
}

TEST(UrlTest, AddressTestsAcceptOnlyTheirPlainForms)
{
    struct Case
    {
        std::string text;
        bool v4, v6;
    };
    // IPv4 allows leading zeros but no part above 255 and no surrounding spaces. IPv6 accepts hex
    // groups with "::" but no brackets, zone suffix or embedded dotted quad.
    const Case cases[] = {
        {"1.2.3.4", true, false},
        {"01.02.03.004", true, false},
        {"255.255.255.255", true, false},
        {"256.1.1.1", false, false},
        {"1.2.3", false, false},
        {"1.2.3.4 ", false, false},
        {"", false, false},
        {"::", false, true},
        {"::1", false, true},
        {"2001:db8:0:0:0:0:2:1", false, true},
        {"2001:db8::2:1", false, true},
        {"1:2:3:4:5:6:7:8:9::", false, true}, // the "::" form does not count groups
        {"::ffff:1.2.3.4", false, false},
        {"[::1]", false, false},
        {"fe80::1%eth0", false, false},
        {"example.com", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isIPv4(c.text), c.v4) << c.text;
        EXPECT_EQ(isIPv6(c.text), c.v6) << c.text;
    }
}

TEST(UrlTest, SplitUrlGivesHostPathPortAndTls)
{
    struct Case
    {
        std::string url, rest, host, path;
        int port;
        bool tls;
    };
    // The scheme is cut from the url in place. The port defaults to 443 with https and 80
    // otherwise, and a non-numeric port also falls back to that default. Brackets are removed from
    // an IPv6 host, and the path defaults to "/" and keeps the query.
    const Case cases[] = {
        {"https://example.com/a/b", "example.com/a/b", "example.com", "/a/b", 443, true},
        {"http://[::1]:8080", "[::1]:8080", "::1", "/", 8080, false},
        {"http://example.com:abc/x", "example.com:abc/x", "example.com", "/x", 80, false},
        {"http://example.com:8443/", "example.com:8443/", "example.com", "/", 8443, false},
        {"https://[2001:db8::1]/p?q=1", "[2001:db8::1]/p?q=1", "2001:db8::1", "/p?q=1", 443, true},
        {"example.com", "example.com", "example.com", "/", 80, false},
        {"http://[]/x", "[]/x", "", "/x", 80, false}, // empty brackets leave no host, and no crash
    };
    for (const Case &c : cases) {
        std::string url = c.url, host, path;
        int port = 0;
        bool tls = false;
        splitUrl(url, host, path, port, tls);
        EXPECT_EQ(url, c.rest) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(tls, c.tls) << c.url;
    }
}

TEST(UrlTest, FetchableUrlsAreHttpHttpsAndDataInLowerCase)
{
    EXPECT_TRUE(isFetchableUrl("https://example.com"));
    EXPECT_TRUE(isFetchableUrl("http://example.com"));
    EXPECT_TRUE(isFetchableUrl("data:text/plain,x"));
    EXPECT_FALSE(isFetchableUrl("HTTPS://example.com"));
    EXPECT_FALSE(isFetchableUrl("file:///etc/passwd"));
    EXPECT_FALSE(isFetchableUrl("ftp://example.com"));
    EXPECT_FALSE(isFetchableUrl(""));
}

// The proxy variables in the order the environment is consulted.
const char *const proxyVariables[] = {"all_proxy",  "ALL_PROXY",   "http_proxy",
                                      "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"};

// The guards are returned so the caller keeps them alive: the variables stay unset only while the
// returned objects exist.
std::vector<std::unique_ptr<ScopedEnvironmentVariable>> unsetProxyVariables()
{
    std::vector<std::unique_ptr<ScopedEnvironmentVariable>> cleared;
    for (const char *name : proxyVariables)
        cleared.push_back(std::make_unique<ScopedEnvironmentVariable>(name, std::nullopt));
    return cleared;
}

TEST(UrlTest, ProxyFromEnvironmentTakesTheFirstVariableThatIsSetEvenWhenEmpty)
{
    auto cleared = unsetProxyVariables();
    EXPECT_EQ(proxyFromEnvironment(), "");
    {
        ScopedEnvironmentVariable https("HTTPS_PROXY", std::string("http://late:1"));
        ScopedEnvironmentVariable http("HTTP_PROXY", std::string("http://early:2"));
        EXPECT_EQ(proxyFromEnvironment(), "http://early:2");
        // all_proxy comes first in the order, so setting it, even to an empty string, hides the
        // two variables set above and gives an empty result.
        ScopedEnvironmentVariable all("all_proxy", std::string());
        EXPECT_EQ(proxyFromEnvironment(), "");
    }
}

TEST(UrlTest, ResolveProxySettingKnowsOnlyTheExactKeywords)
{
    auto cleared = unsetProxyVariables();
    // Only the upper-case keywords are special: "SYSTEM" reads the environment and "NONE" gives
    // empty. Any other text, including lower-case "system", is returned as given.
    ScopedEnvironmentVariable http("http_proxy", std::string("socks5://127.0.0.1:1080"));
    EXPECT_EQ(resolveProxySetting("SYSTEM"), "socks5://127.0.0.1:1080");
    EXPECT_EQ(resolveProxySetting("NONE"), "");
    EXPECT_EQ(resolveProxySetting("system"), "system");
    EXPECT_EQ(resolveProxySetting(""), "");
    EXPECT_EQ(resolveProxySetting("http://p:3128"), "http://p:3128");
}

TEST(UrlTest, ResolveHostAddressGivesLiteralsBackAndEmptyOnFailure)
{
    EXPECT_EQ(resolveHostAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(resolveHostAddress("::1"), "::1");
    // What localhost resolves to depends on the system, so only a non-empty answer is checked. The
    // reserved .invalid domain never resolves, which shows that failure gives an empty string.
    EXPECT_EQ(resolveHostAddress("localhost").empty(), false);
    EXPECT_EQ(resolveHostAddress("no-such-host.invalid"), "");
}

} // namespace
