/*
 * Tests the settings record: its built-in defaults, enumerator values and the rule-set prefix map.
 * It also checks how the working record in preferences becomes visible through publishPreferences.
 * Tests that publish use the fixture, which saves the global record and restores and republishes
 * it afterwards so the next test starts from the same state. Changes are made under prefLoadMutex,
 * in the same order a reload uses: edit preferences, swap the rule lists in, then publish.
 */
#include "config/settings.h"

#include "common/log.h"
#include "net/download_cache.h"
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts the working record and the published one back after a test.
class PublishedSettingsTest : public testing::Test
{
  protected:
    // Restores under the lock and publishes again, so that currentPreferences and the log and
    // network values match the saved record.
    void TearDown() override
    {
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        preferences = saved_;
        publishPreferences();
    }

  private:
    // This default member initialiser runs when the fixture is built, so it copies the record
    // before the test body changes anything.
    PreferenceSettings saved_ = preferences;
};

// Keeps only the match fields, in order, so rule lists can be compared as plain string vectors.
std::vector<std::string> matchesOf(const std::vector<RegexRule> &rules)
{
    std::vector<std::string> matches;
    for (const RegexRule &rule : rules)
        matches.push_back(rule.match);
    return matches;
}

TEST(PreferenceSettings, FreshRecordHoldsTheBuiltInDefaults)
{
    // A default-built local record, independent of the global preferences, so these are the
    // defaults the type itself declares.
    const PreferenceSettings fresh;
    EXPECT_EQ(fresh.pref_file, "pref.ini");
    EXPECT_EQ(fresh.listen, "127.0.0.1");
    EXPECT_EQ(fresh.port, 25500);
    EXPECT_EQ(fresh.max_pending_connections, 10);
    EXPECT_EQ(fresh.max_concurrent_threads, 4);
    EXPECT_EQ(fresh.base_path, "base");
    EXPECT_EQ(fresh.template_path, "templates");
    EXPECT_EQ(fresh.clash_proxies_style, "flow");
    EXPECT_EQ(fresh.log_level, 3);
    EXPECT_EQ(fresh.max_allowed_download_size, 1048576u);
    EXPECT_EQ(fresh.cache_subscription, 60);
    EXPECT_EQ(fresh.cache_config, 300);
    EXPECT_EQ(fresh.cache_ruleset, 21600);
    EXPECT_EQ(fresh.max_allowed_rulesets, 64u);
    EXPECT_EQ(fresh.max_allowed_rules, 32768u);
    EXPECT_EQ(fresh.config_update_interval, 0);

    const bool onByDefault[] = {
        fresh.prepend_insert_url,  fresh.api_mode,         fresh.enable_rule_generator,  fresh.overwrite_original_rules,
        fresh.append_sub_userinfo, fresh.resolve_hostname, fresh.filter_deprecated_nodes};
    for (bool flag : onByDefault)
        EXPECT_TRUE(flag);
    const bool offByDefault[] = {fresh.skip_failed_links,
                                 fresh.write_managed_config,
                                 fresh.update_ruleset_on_request,
                                 fresh.print_debug_info,
                                 fresh.reload_pref_on_request,
                                 fresh.async_fetch_ruleset,
                                 fresh.run_generator,
                                 fresh.add_emoji,
                                 fresh.remove_old_emoji,
                                 fresh.append_proxy_type,
                                 fresh.sort_flag,
                                 fresh.config_update_strict,
                                 fresh.clash_use_new_field_name,
                                 fresh.serve_cache_on_fetch_fail,
                                 fresh.script_clean_context,
                                 fresh.tasks_active};
    for (bool flag : offByDefault)
        EXPECT_FALSE(flag);
    // Every tri-state option starts undecided instead of forcing true or false.
    for (TriState flag :
         {fresh.udp_flag, fresh.tcp_fast_open_flag, fresh.skip_cert_verify_flag, fresh.tls13_flag, fresh.enable_insert})
        EXPECT_EQ(flag, TriState::Undef);

    const std::string emptyTexts[] = {
        fresh.default_external_config, fresh.default_url,         fresh.insert_url,       fresh.managed_config_prefix,
        fresh.api_access_token,        fresh.artifact_names,      fresh.proxy_config,     fresh.proxy_ruleset,
        fresh.proxy_subscription,      fresh.sort_script,         fresh.filter_script,    fresh.clash_rule_base,
        fresh.surge_rule_base,         fresh.surfboard_rule_base, fresh.mellow_rule_base, fresh.quan_rule_base,
        fresh.quanx_rule_base,         fresh.loon_rule_base,      fresh.sssub_rule_base,  fresh.surge_ssr_path,
        fresh.quanx_device_id};
    for (const std::string &text : emptyTexts)
        EXPECT_EQ(text, "");
    EXPECT_TRUE(fresh.exclude_remarks.empty() && fresh.include_remarks.empty() && fresh.rulesets.empty() &&
                fresh.stream_rule.empty() && fresh.time_rule.empty() && fresh.loaded_rulesets.empty() &&
                fresh.template_globals.empty() && fresh.rename_node.empty() && fresh.emoji_rules.empty() &&
                fresh.custom_proxy_group.empty() && fresh.tasks.empty());
}

// Pins enumerator numbers that other tests print as integers. In the TOML group records, for
// example, round-robin shows as 1 and a true or false TriState shows as 3 or 2.
TEST(ConfigurationRecords, DefaultsAndEnumeratorValues)
{
    EXPECT_EQ(RulesetConfig().interval, 86400);
    const ProxyGroupSpec group;
    EXPECT_EQ(group.interval, 0);
    EXPECT_EQ(group.strategy, LoadBalanceStrategy::ConsistentHashing);
    EXPECT_EQ(group.lazy, TriState::Undef);
    EXPECT_EQ(group.disable_udp, TriState::Undef);
    EXPECT_EQ(ScheduledTask().timeout, 0);
    EXPECT_EQ(static_cast<int>(GroupKind::Ssid), 5);
    EXPECT_EQ(static_cast<int>(LoadBalanceStrategy::RoundRobin), 1);
    EXPECT_EQ(sizeof(TriState), 1u);
    EXPECT_EQ(static_cast<int>(TriState::False), 2);
    EXPECT_EQ(static_cast<int>(TriState::True), 3);
}

// Iterating the map gives the keys in sorted order, so the expected vector lists them in that
// order rather than by format.
TEST(RulesetPrefixMap, HoldsExactlyTheFivePrefixesInKeyOrder)
{
    std::vector<std::string> prefixes;
    for (const auto &entry : rulesetPrefixMap)
        prefixes.push_back(entry.first);
    EXPECT_EQ(prefixes,
              (std::vector<std::string>{"clash-classic:", "clash-domain:", "clash-ipcidr:", "quanx:", "surge:"}));
    EXPECT_EQ(rulesetPrefixMap.at("surge:"), RulesetFormat::Surge);
    EXPECT_EQ(rulesetPrefixMap.at("quanx:"), RulesetFormat::Quanx);
    EXPECT_EQ(rulesetPrefixMap.at("clash-domain:"), RulesetFormat::ClashDomain);
    EXPECT_EQ(rulesetPrefixMap.at("clash-ipcidr:"), RulesetFormat::ClashIpcidr);
    EXPECT_EQ(rulesetPrefixMap.at("clash-classic:"), RulesetFormat::ClashClassic);
}

// Each store function swaps the given vector with the stored list. The caller gets the previous
// rules back, and snapshot returns a copy that is detached from the stored list.
TEST_F(PublishedSettingsTest, SwapInHandsBackThePreviousRulesAndCopiesAreIndependent)
{
    using Store = void (*)(std::vector<RegexRule> &);
    using Snapshot = std::vector<RegexRule> (*)();
    const std::pair<Store, Snapshot> lists[] = {{storeEmojiRules, snapshotEmojiRules},
                                                {storeRenameRules, snapshotRenameRules},
                                                {storeStreamRules, snapshotStreamRules},
                                                {storeTimeRules, snapshotTimeRules}};
    for (const auto &[store, snapshot] : lists) {
        std::vector<RegexRule> first = {{"a", "1", ""}, {"b", "", "js"}};
        store(first);
        std::vector<RegexRule> second = {{"c", "3", ""}};
        // After the swap, second holds a and b, the rules stored by the first call, and the stored
        // list is c.
        store(second);
        EXPECT_EQ(matchesOf(second), (std::vector<std::string>{"a", "b"}));

        std::vector<RegexRule> copy = snapshot();
        // Changing the copy must not reach the stored list, which is still just c.
        copy.push_back({"changed", "", ""});
        EXPECT_EQ(matchesOf(snapshot()), std::vector<std::string>{"c"});

        std::vector<RegexRule> none;
        // Storing an empty vector clears the list, and the caller receives the c rule it held
        // before.
        store(none);
        EXPECT_TRUE(snapshot().empty());
        EXPECT_EQ(matchesOf(none), std::vector<std::string>{"c"});
    }
}

TEST_F(PublishedSettingsTest, PublishedRecordStaysAsTakenUntilTheNextPublish)
{
    // Taken before any change, so this snapshot shows the record as it was last published.
    const PreferenceSnapshot before = currentPreferences();
    {
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        preferences.managed_config_prefix = "http://127.0.0.1:25500";
        std::vector<RegexRule> rules = {{"HK", "Hong Kong", ""}};
        // Rule lists stored this way belong to the working state too: before keeps an empty
        // rename_node.
        storeRenameRules(rules);
        // Changes of the working record are not visible until published.
        EXPECT_EQ(currentPreferences(), before);
        // Only now do the prefix and the HK rule become visible through currentPreferences, as a
        // new record.
        publishPreferences();
    }
    const PreferenceSnapshot after = currentPreferences();
    EXPECT_EQ(before->managed_config_prefix, "");
    EXPECT_TRUE(before->rename_node.empty());
    EXPECT_EQ(after->managed_config_prefix, "http://127.0.0.1:25500");
    EXPECT_EQ(matchesOf(after->rename_node), std::vector<std::string>{"HK"});

    {
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        preferences.managed_config_prefix = "later";
    }
    // An edit made after publishing stays in the working record, so readers still see the
    // published prefix.
    EXPECT_EQ(currentPreferences()->managed_config_prefix, "http://127.0.0.1:25500");
}

TEST_F(PublishedSettingsTest, PublishHandsTheLiveValuesToTheLogAndTheNetwork)
{
    std::lock_guard<std::mutex> lock(prefLoadMutex);
    preferences.log_level = LOG_LEVEL_VERBOSE;
    preferences.max_allowed_download_size = 4096;
    preferences.serve_cache_on_fetch_fail = true;
    // The working record alone changes nothing the log or a download reads.
    EXPECT_EQ(logLevel.load(), LOG_LEVEL_INFO);
    // Publishing copies the log level, the download size limit and the serve-cache flag into the
    // shared atomics that the log and downloads read.
    publishPreferences();
    EXPECT_EQ(logLevel.load(), LOG_LEVEL_VERBOSE);
    EXPECT_EQ(maxAllowedDownloadSize.load(), 4096u);
    EXPECT_TRUE(serveCacheOnFetchFail.load());
}

} // namespace
