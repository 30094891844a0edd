/*
 * Checks which IPv4 and IPv6 addresses isPublicAddress accepts, including forms that embed an IPv4
 * address. It then checks that fetchUrl, under the public-only rule, refuses a loopback source
 * both live and from cache.
 */
#include "net/download_cache.h"
#include "net/http_client.h"

#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace {

// A colon selects IPv6. A text inet_pton cannot parse fails the test, and the zeroed address is
// still classified.
bool publicText(const std::string &text)
{
    sockaddr_storage storage{};
    if (text.find(':') != std::string::npos) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        v6->sin6_family = AF_INET6;
        EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
    } else {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
        v4->sin_family = AF_INET;
        EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &v4->sin_addr), 1) << text;
    }
    return isPublicAddress(reinterpret_cast<const sockaddr *>(&storage));
}

TEST(PublicAddress, InwardRangesAreRefused)
{
    // Besides loopback, private, link-local, shared (100.64/10), multicast and broadcast ranges,
    // the IPv4-mapped, 64:ff9b:: and IPv4-compatible forms are judged by the address they wrap.
    // For example, 64:ff9b::a00:1 wraps 10.0.0.1.
    for (const char *address : {"127.0.0.1",  "127.255.0.9",      "0.0.0.0",         "10.1.2.3",
                                "172.16.0.1", "172.31.255.255",   "192.168.1.1",     "169.254.169.254",
                                "100.64.0.1", "224.0.0.1",        "255.255.255.255", "::1",
                                "::",         "fe80::1",          "fd00::5",         "fc00::1",
                                "ff02::1",    "::ffff:127.0.0.1", "::ffff:10.0.0.1", "64:ff9b::a00:1",
                                "::127.0.0.1"})
        EXPECT_FALSE(publicText(address)) << address;
    // Each edge case sits just outside a refused block: 172.15 and 172.32 around 172.16/12,
    // 100.128 past 100.64/10, and 192.169 past 192.168/16. 64:ff9b::808:808 wraps 8.8.8.8.
    for (const char *address : {"1.1.1.1", "8.8.8.8", "172.32.0.1", "172.15.255.255", "100.128.0.1", "192.169.0.1",
                                "2001:4860:4860::8888", "::ffff:8.8.8.8", "64:ff9b::808:808"})
        EXPECT_TRUE(publicText(address)) << address;
}

TEST(PublicAddress, FetchUnderTheRuleFailsLikeAnUnreachableSource)
{
    TempDir dir;
    // The fetches run inside a fresh temporary directory, so each run starts from the same empty
    // state.
    ScopedWorkingDirectory cwd(dir.path());
    LoopbackHttpServer server;
    LoopbackResponse document;
    document.body = "content";
    server.on("/doc", document);
    EXPECT_EQ(fetchUrl(server.url("/doc"), "", 0), "content");
    // The final true applies the rule. The loopback source is refused and the result is the same
    // empty text as an unreachable source.
    EXPECT_EQ(fetchUrl(server.url("/doc"), "", 0, nullptr, nullptr, true), "");
    // A cached copy fetched for the operator is not served under the rule.
    EXPECT_EQ(fetchUrl(server.url("/doc"), "", 300), "content");
    EXPECT_EQ(fetchUrl(server.url("/doc"), "", 300, nullptr, nullptr, true), "");
    // Only the two fetches without the rule reach the server; the refused ones never connect.
    EXPECT_EQ(server.requests().size(), 2u);
}

} // namespace
