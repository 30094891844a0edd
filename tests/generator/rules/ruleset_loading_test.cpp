/*
 * Exercises refreshRulesets, which turns RulesetConfig entries (group, source, refresh interval)
 * into RulesetContent records whose text is a future, read with get or wait_for. The fixture
 * serves two remote files from a loopback HTTP server and writes one local file, all inside a
 * temporary working directory. Tests compare records field by field through describe and the
 * stderr log. They then cover emptying the list, parallel and ordered downloads, the ruleset proxy
 * with its cache, and copies that outlive a reload.
 */
#include "generator/rules/ruleset_loading.h"

#include "common/file.h"
#include "support/capture_stderr.h"
#include "support/log_texts.h"
#include "support/loopback_http_server.h"
#include "support/request_gate.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Rule sets are read from the working directory and cached below it, so
// every test runs in a fresh one.
class RulesetLoading : public testing::Test
{
  protected:
    RulesetLoading()
    {
        mkdir("rules", 0775);
        fileWrite("rules/local.list", "DOMAIN,local.test\n", true);
        LoopbackResponse domains;
        domains.body = "payload:\n  - '.a.test'\n";
        server.on("/domains.yaml", domains);
        LoopbackResponse filter;
        filter.body = "host, b.test, proxy\n";
        server.on("/filter.list", filter);
    }

    // Members are built in declaration order and destroyed in reverse. So the temporary directory
    // exists before the working directory moves into it, and is left again before it is removed.
    // The constructor body runs after all members, so rules/ is created inside the temporary
    // directory.
    NoProxyEnvironment noProxy;
    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};
    LoopbackHttpServer server;
    // Starts default-constructed; tests change async_fetch_ruleset, cache_ruleset and
    // proxy_ruleset on it as they need.
    RulesetLoadSettings settings;
};

// group|fetch_path|configured_url|format|text|interval
std::string describe(const RulesetContent &content)
{
    return content.group + "|" + content.fetch_path + "|" + content.configured_url + "|" +
           std::to_string(static_cast<int>(content.format)) + "|" + content.text.get() + "|" +
           std::to_string(content.refresh_interval);
}

TEST_F(RulesetLoading, EachConfigurationGivesOneRecordInOrder)
{
    const std::string domains = server.url("/domains.yaml");
    const std::string filter = server.url("/filter.list");
    const std::vector<RulesetConfig> configs = {
        {"Proxy", "[]FINAL", 86400},
        {"CN", "lists[]GEOIP,CN", 86400},
        {"DIRECT", "clash-domain:" + domains, 3600},
        {"Proxy", "quanx:" + filter, 86400},
        {"Local", "surge:rules/local.list", 600},
        {"Plain", "rules/local.list", 86400},
        {"Capital", "Surge:rules/local.list", 86400},
        {"Classic", "clash-classic:" + domains, 86400},
        {"Ranges", "clash-ipcidr:" + domains, 86400},
        {"Bare", "quanx:", 86400},
        {"Gone", server.url("/missing.list"), 86400},
    };
    // Two stale records are present beforehand, yet the result holds exactly one record per
    // configuration, in configuration order. So refreshRulesets replaces the list rather than
    // appending to it.
    std::vector<RulesetContent> loaded(2);
    CaptureStderr capture;
    refreshRulesets(configs, loaded, settings);
    std::vector<std::string> records;
    for (const RulesetContent &content : loaded)
        records.push_back(describe(content));
    // Inline [] sources give an empty fetch path and interval 0, and any text before [] is
    // dropped. The type prefix picks the format (0 for none or surge:, 1 quanx:, 2 clash-domain:,
    // 3 clash-ipcidr:, 4 clash-classic:) and is removed from fetch_path, while configured_url
    // keeps it. The capitalised Surge: is no prefix, so the whole string becomes the path, no file
    // is found and the text is empty. A bare quanx: and the missing URL also give empty text.
    const std::vector<std::string> expected = {
        "Proxy|||0|[]FINAL|0",
        "CN|||0|[]GEOIP,CN|0",
        "DIRECT|" + domains + "|clash-domain:" + domains + "|2|payload:\n  - '.a.test'\n|3600",
        "Proxy|" + filter + "|quanx:" + filter + "|1|host, b.test, proxy\n|86400",
        "Local|rules/local.list|surge:rules/local.list|0|DOMAIN,local.test\n|600",
        "Plain|rules/local.list|rules/local.list|0|DOMAIN,local.test\n|86400",
        "Capital|Surge:rules/local.list|Surge:rules/local.list|0||86400",
        "Classic|" + domains + "|clash-classic:" + domains + "|4|payload:\n  - '.a.test'\n|86400",
        "Ranges|" + domains + "|clash-ipcidr:" + domains + "|3|payload:\n  - '.a.test'\n|86400",
        "Bare||quanx:|1||86400",
        "Gone|" + server.url("/missing.list") + "|" + server.url("/missing.list") + "|0||86400",
    };
    EXPECT_EQ(records, expected);
    // Inline entries are logged as their rule followed by their group, so GEOIP,CN with group CN
    // gives 'GEOIP,CN,CN'. Every other entry logs its fetch path, even when that path is empty.
    EXPECT_EQ(logTexts(capture.text()),
              (std::vector<std::string>{
                  "[INFO] Adding rule 'FINAL,Proxy'.",
                  "[INFO] Adding rule 'GEOIP,CN,CN'.",
                  "[INFO] Updating ruleset url '" + domains + "' with group 'DIRECT'.",
                  "[INFO] Updating ruleset url '" + filter + "' with group 'Proxy'.",
                  "[INFO] Updating ruleset url 'rules/local.list' with group 'Local'.",
                  "[INFO] Updating ruleset url 'rules/local.list' with group 'Plain'.",
                  "[INFO] Updating ruleset url 'Surge:rules/local.list' with group "
                  "'Capital'.",
                  "[INFO] Updating ruleset url '" + domains + "' with group 'Classic'.",
                  "[INFO] Updating ruleset url '" + domains + "' with group 'Ranges'.",
                  "[INFO] Updating ruleset url '' with group 'Bare'.",
                  "[INFO] Updating ruleset url '" + server.url("/missing.list") + "' with group 'Gone'.",
              }));
}

TEST_F(RulesetLoading, EmptyConfigurationEmptiesTheList)
{
    std::vector<RulesetContent> loaded(3);
    // An empty configuration list leaves no records, even when three were there before.
    refreshRulesets({}, loaded, settings);
    EXPECT_TRUE(loaded.empty());
}

TEST_F(RulesetLoading, AsyncLoadingReturnsBeforeTheDownloads)
{
    RequestGate gate;
    LoopbackResponse held;
    held.body = "DOMAIN,held.test\n";
    server.on("/held.list", gate.hold(held));
    const std::vector<RulesetConfig> configs = {{"A", server.url("/held.list"), 86400},
                                                {"B", server.url("/held.list?b"), 86400}};
    std::vector<RulesetContent> loaded;

    // With async_fetch_ruleset set, refreshRulesets returns before any reply arrives, which is why
    // both futures still time out below.
    settings.async_fetch_ruleset = true;
    refreshRulesets(configs, loaded, settings);
    ASSERT_EQ(loaded.size(), 2u);
    // The server holds every answer until the gate opens.
    for (const RulesetContent &content : loaded)
        EXPECT_EQ(content.text.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_TRUE(gate.waitForArrivals(2)) << "the two downloads run side by side";
    gate.open();
    for (const RulesetContent &content : loaded)
        EXPECT_EQ(content.text.get(), "DOMAIN,held.test\n");

    // This synchronous pass, with cache_ruleset 0, requests both URLs again and returns with both
    // texts ready. That makes four requests in all, with the second pair in configuration order.
    settings.async_fetch_ruleset = false;
    settings.cache_ruleset = 0;
    refreshRulesets(configs, loaded, settings);
    for (const RulesetContent &content : loaded)
        EXPECT_EQ(content.text.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].target, "/held.list") << "one after another, in order";
    EXPECT_EQ(requests[3].target, "/held.list?b");
}

TEST_F(RulesetLoading, DownloadsGoThroughTheRulesetProxyAndCache)
{
    LoopbackResponse list;
    list.body = "DOMAIN,via.proxy\n";
    server.on("/rules.list", list);
    const std::string remote = "http://rules.example.invalid/rules.list";
    std::vector<RulesetContent> loaded;

    // The proxy setting points at the loopback server, which receives the absolute remote URL as
    // its request target; the .invalid host is reachable only this way.
    settings.proxy_ruleset = "http://127.0.0.1:" + std::to_string(server.port());
    refreshRulesets({{"P", remote, 86400}}, loaded, settings);
    EXPECT_EQ(loaded[0].text.get(), "DOMAIN,via.proxy\n");
    refreshRulesets({{"P", remote, 86400}}, loaded, settings);
    EXPECT_EQ(loaded[0].text.get(), "DOMAIN,via.proxy\n");
    ASSERT_EQ(server.requestCount(), 1u) << "the second load is served from the cache";
    EXPECT_EQ(server.requests()[0].target, remote);

    settings.proxy_ruleset = "NONE";
    refreshRulesets({{"P", server.url("/rules.list"), 86400}}, loaded, settings);
    EXPECT_EQ(loaded[0].text.get(), "DOMAIN,via.proxy\n");
    EXPECT_EQ(server.requests().back().target, "/rules.list") << "NONE: straight to the server";
}

TEST_F(RulesetLoading, CopiesKeepTheirTextsAfterAReload)
{
    std::vector<RulesetContent> loaded;
    refreshRulesets({{"Local", "rules/local.list", 86400}}, loaded, settings);
    // After the file changes and loaded is refreshed, the copy still yields the first text, so a
    // reload does not reach texts already copied out.
    const std::vector<RulesetContent> copy = loaded;
    fileWrite("rules/local.list", "DOMAIN,changed.test\n", true);
    refreshRulesets({{"Local", "rules/local.list", 86400}}, loaded, settings);
    EXPECT_EQ(copy[0].text.get(), "DOMAIN,local.test\n");
    EXPECT_EQ(loaded[0].text.get(), "DOMAIN,changed.test\n");
}

} // namespace
