// Cost of reading whole subscription documents through parseConfigText: a
// base64 subscription of 10,000 share links of mixed kinds (base64 decoding
// included) and a Clash YAML document of 10,000 proxies. The Clash document
// is also measured in its parts (the proxy-block cut, the event reader that
// serves plain documents, and for the others yaml-cpp's loading and this
// system's reading of the loaded list), so the share that is ours shows.
#include "common/base64.h"
#include "common/regex.h"
#include "parser/clash_event_reader.h"
#include "parser/clash_proxies.h"
#include "parser/link_dispatch.h"

#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

namespace {

constexpr int documentSize = 10000;

// Six kinds in turn, each link with its own host, port and name.
std::string shareLink(int index)
{
    const std::string number = std::to_string(index);
    const std::string host = "node-" + number + ".example.com";
    const std::string port = std::to_string(10000 + index % 50000);
    switch (index % 6) {
    case 0:
        return "ss://" + base64UrlEncode("aes-256-gcm:pass-" + number) + "@" + host + ":" + port +
               "/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dcdn.example#HK%20" + number;
    case 1:
        return "ss://" + base64UrlEncode("chacha20-ietf-poly1305:pw" + number + "@" + host + ":" + port) + "#JP%20" +
               number;
    case 2:
        return "ssr://" +
               base64UrlEncode(host + ":" + port + ":auth_aes128_md5:aes-128-cfb:tls1.2_ticket_auth:" +
                               base64UrlEncode("pw" + number) + "/?obfsparam=" + base64UrlEncode("cdn.example") +
                               "&remarks=" + base64UrlEncode("SG " + number));
    case 3:
        return "vmess://" +
               base64Encode(R"({"v":"2","ps":"US )" + number + R"(","add":")" + host + R"(","port":")" + port +
                            R"(","id":"2b5c8c4a-6d3e-4f2b-9a1c-0e7d6f5a4b3c","aid":"0",)"
                            R"("net":"ws","type":"none","host":"cdn.example","path":"/ws",)"
                            R"("tls":"tls"})");
    case 4:
        return "trojan://pw" + number + "@" + host + ":" + port + "?sni=" + host + "#TW%20" + number;
    default:
        return "socks://" + base64UrlEncode(host + ":" + port) + "#KR%20" + number;
    }
}

// The whole list base64-encoded on one line, as subscriptions deliver it.
std::string base64Subscription()
{
    std::string links;
    for (int index = 0; index < documentSize; ++index)
        links += shareLink(index) + "\r\n";
    return base64Encode(links);
}

std::string clashProxy(int index)
{
    const std::string number = std::to_string(index);
    const std::string common = "  - name: \"node " + number + "\"\n    server: node-" + number +
                               ".example.com\n    port: " + std::to_string(10000 + index % 50000) + "\n";
    switch (index % 3) {
    case 0:
        return common + "    type: ss\n    cipher: aes-256-gcm\n    password: pass-" + number +
               "\n    udp: true\n    plugin: obfs\n    plugin-opts:\n      mode: tls\n      host: cdn.example.com\n";
    case 1:
        return common + "    type: vmess\n    uuid: 2b5c8c4a-6d3e-4f2b-9a1c-0e7d6f5a4b3c\n    alterId: 0\n"
                        "    cipher: auto\n    tls: true\n    network: ws\n    ws-opts:\n      path: /ws\n"
                        "      headers:\n        Host: cdn.example.com\n";
    default:
        return common + "    type: trojan\n    password: pw" + number + "\n    sni: t.example.com\n";
    }
}

// A whole profile: settings, the proxy list, a group naming some proxies, rules.
std::string clashDocument()
{
    std::string document = "port: 7890\nsocks-port: 7891\nallow-lan: false\nmode: rule\nproxies:\n";
    for (int index = 0; index < documentSize; ++index)
        document += clashProxy(index);
    document += "proxy-groups:\n  - name: Auto\n    type: url-test\n    proxies:\n";
    for (int index = 0; index < 100; ++index)
        document += "      - node " + std::to_string(index) + "\n";
    return document + "rules:\n  - MATCH,Auto\n";
}

// The dispatch's cut of a Clash document down to its proxy block.
const char *const proxyBlockPattern = "^(?:Proxy|proxies):$\\s(?:(?:^ +?.*$| *?-.*$|)\\s?)+";

void expectNodes(benchmark::State &state, const std::vector<Proxy> &nodes)
{
    if (nodes.size() != documentSize)
        state.SkipWithError("the document gave a wrong number of nodes");
}

void BM_Base64SubscriptionConfigText(benchmark::State &state)
{
    const std::string text = base64Subscription();
    for (auto _ : state) {
        std::vector<Proxy> nodes;
        parseConfigText(text, nodes);
        expectNodes(state, nodes);
        benchmark::DoNotOptimize(nodes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Base64SubscriptionConfigText)->Unit(benchmark::kMillisecond);

void BM_ClashDocumentConfigText(benchmark::State &state)
{
    const std::string text = clashDocument();
    for (auto _ : state) {
        std::vector<Proxy> nodes;
        parseConfigText(text, nodes);
        expectNodes(state, nodes);
        benchmark::DoNotOptimize(nodes.data());
    }
}
BENCHMARK(BM_ClashDocumentConfigText)->Unit(benchmark::kMillisecond);

// The dispatch's cut of the document down to its proxy block.
void BM_ClashDocumentBlockCut(benchmark::State &state)
{
    const std::string text = clashDocument();
    for (auto _ : state) {
        std::string block = text;
        regexCapture(block, proxyBlockPattern, 1, &block);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_ClashDocumentBlockCut)->Unit(benchmark::kMillisecond);

void BM_ClashDocumentEventRead(benchmark::State &state)
{
    std::string block = clashDocument();
    regexCapture(block, proxyBlockPattern, 1, &block);
    for (auto _ : state) {
        std::vector<Proxy> nodes;
        if (!readClashProxiesFromEvents(block, nodes))
            state.SkipWithError("the event reader left the document to yaml-cpp");
        expectNodes(state, nodes);
        benchmark::DoNotOptimize(nodes.data());
    }
}
BENCHMARK(BM_ClashDocumentEventRead)->Unit(benchmark::kMillisecond);

void BM_ClashDocumentYamlLoad(benchmark::State &state)
{
    std::string block = clashDocument();
    regexCapture(block, proxyBlockPattern, 1, &block);
    for (auto _ : state) {
        YAML::Node root = YAML::Load(block);
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_ClashDocumentYamlLoad)->Unit(benchmark::kMillisecond);

void BM_ClashDocumentReadProxies(benchmark::State &state)
{
    const YAML::Node root = YAML::Load(clashDocument());
    for (auto _ : state) {
        std::vector<Proxy> nodes;
        parseClashProxies(root, nodes);
        expectNodes(state, nodes);
        benchmark::DoNotOptimize(nodes.data());
    }
}
BENCHMARK(BM_ClashDocumentReadProxies)->Unit(benchmark::kMillisecond);

} // namespace
