// Cost of reading share links into nodes: 10,000 links of mixed kinds (SS in
// both forms, SSR, VMess JSON, Trojan, SOCKS), as one large base64
// subscription delivers them, each read by its reader into a fresh node.
#include "common/base64.h"
#include "parser/socks_link.h"
#include "parser/ss_link.h"
#include "parser/trojan_link.h"
#include "parser/vmess_link.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// 10,000 is 6 × 1,666 + 4, so the two SS forms, SSR and VMess get 1,667 links each, and Trojan and
// SOCKS get 1,666.
constexpr int linkCount = 10000;

using Reader = void (*)(const std::string &, Proxy &);

// Wraps parseVMessLink in a plain function of the Reader type, so VMess links sit in the same
// table as the other readers.
void readVMess(const std::string &link, Proxy &node)
{
    parseVMessLink(link, node);
}

// Pairs a link with the reader that must read it, so the timed loop calls through one function
// pointer per link.
struct ShareLink
{
    Reader reader;
    std::string text;
};

// Links that differ by host, port and names, so no two are alike.
std::vector<ShareLink> mixedLinks()
{
    std::vector<ShareLink> links;
    links.reserve(linkCount);
    for (int index = 0; index < linkCount; ++index) {
        const std::string number = std::to_string(index);
        const std::string host = "node-" + number + ".example.com";
        // The index stays below 10,000, so ports run from 10000 to 19999; link 42 gets port 10042.
        const std::string port = std::to_string(10000 + index % 50000);
        switch (index % 6) {
        case 0:
            // In this SS form only method and password are base64; host, port and a
            // percent-encoded plugin string stay in plain text.
            links.push_back({parseSSLink, "ss://" + base64UrlEncode("aes-256-gcm:pass-" + number) + "@" + host + ":" +
                                              port + "/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dcdn.example" +
                                              "#HK%20" + number});
            break;
        case 1:
            // In the other SS form, method, password, host and port all sit inside one base64
            // block.
            links.push_back({parseSSLink,
                             "ss://" + base64UrlEncode("chacha20-ietf-poly1305:pw" + number + "@" + host + ":" + port) +
                                 "#JP%20" + number});
            break;
        case 2:
            // SSR nests base64: the password and each parameter are encoded on their own, then the
            // whole line is encoded again.
            links.push_back(
                {parseSSRLink,
                 "ssr://" +
                     base64UrlEncode(host + ":" + port + ":auth_aes128_md5:aes-128-cfb:tls1.2_ticket_auth:" +
                                     base64UrlEncode("pw" + number) + "/?obfsparam=" + base64UrlEncode("cdn.example") +
                                     "&remarks=" + base64UrlEncode("SG " + number) +
                                     "&group=" + base64UrlEncode("Provider"))});
            break;
        case 3:
            // The VMess JSON uses standard base64, where the other kinds use the URL alphabet.
            links.push_back(
                {readVMess, "vmess://" + base64Encode(R"({"v":"2","ps":"US )" + number + R"(","add":")" + host +
                                                      R"(","port":")" + port +
                                                      R"(","id":"2b5c8c4a-6d3e-4f2b-9a1c-0e7d6f5a4b3c",)"
                                                      R"("aid":"0","net":"ws","type":"none",)"
                                                      R"("host":"cdn.example","path":"/ws","tls":"tls"})")});
            break;
        case 4:
            links.push_back({parseTrojanLink, "trojan://pw" + number + "@" + host + ":" + port +
                                                  "?allowInsecure=0&sni=" + host + "#TW%20" + number});
            break;
        default:
            links.push_back({parseSocksLink, "socks://" + base64UrlEncode(host + ":" + port) + "#KR%20" + number});
            break;
        }
    }
    return links;
}

void BM_ReadMixedShareLinks(benchmark::State &state)
{
    const std::vector<ShareLink> links = mixedLinks();
    size_t read = 0;
    for (auto _ : state) {
        read = 0;
        for (const ShareLink &link : links) {
            // A fresh node for each link keeps fields from one link out of the next.
            Proxy node;
            link.reader(link.text, node);
            // Counts links that gave a known kind. The count restarts each round, so the check
            // after the loop sees only the last round.
            read += node.Type != ProxyKind::Unknown;
            benchmark::DoNotOptimize(node);
        }
    }
    if (read != links.size())
        state.SkipWithError("a link gave no node");
    // Each round reads all 10,000 links, so the items are the rounds times linkCount.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * linkCount);
}
BENCHMARK(BM_ReadMixedShareLinks)->Unit(benchmark::kMillisecond);

} // namespace
