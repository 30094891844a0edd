#include "config/preference_loader.h"

#include "common/file.h"
#include "common/ini_document.h"
#include "common/log.h"
#include "config/preference_format.h"
#include "config/settings_table.h"
#include "support/capture_stderr.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string everyKeyFixture = std::filesystem::absolute("fixtures/config/every_key.ini").string();

// Each test starts from the built-in defaults with "pref.ini" in a folder of
// its own, and puts the process's record back afterwards.
class PreferenceLoaderTest : public testing::Test
{
  protected:
    PreferenceLoaderTest()
    {
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        saved_ = copyPreferences();
        preferences = PreferenceSettings();
        publishPreferences();
    }
    ~PreferenceLoaderTest() override
    {
        setScheduleRefresher(nullptr);
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        preferences = saved_;
        publishPreferences();
    }

    // Writes text to pref.ini, loads it and returns the record in force.
    PreferenceSnapshot load(const std::string &text)
    {
        EXPECT_EQ(fileWrite("pref.ini", text, true), 0);
        loadPreferences();
        return currentPreferences();
    }

    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};

  private:
    PreferenceSettings saved_;
};

std::vector<std::string> matchesOf(const std::vector<RegexRule> &rules)
{
    std::vector<std::string> matches;
    for (const RegexRule &rule : rules)
        matches.push_back(rule.match);
    return matches;
}

TEST_F(PreferenceLoaderTest, EveryKeyReachesItsField)
{
    int refreshes = 0;
    setScheduleRefresher([&] { ++refreshes; });
    const PreferenceSnapshot loaded = load(fileGet(everyKeyFixture));
    const PreferenceSettings &s = *loaded;

    const std::pair<const char *, std::string> texts[] = {
        {"api_access_token", s.api_access_token},
        {"default_url", s.default_url},
        {"insert_url", s.insert_url},
        {"filter_script", s.filter_script},
        {"base_path", s.base_path},
        {"clash_rule_base", s.clash_rule_base},
        {"surge_rule_base", s.surge_rule_base},
        {"surfboard_rule_base", s.surfboard_rule_base},
        {"mellow_rule_base", s.mellow_rule_base},
        {"quan_rule_base", s.quan_rule_base},
        {"quanx_rule_base", s.quanx_rule_base},
        {"loon_rule_base", s.loon_rule_base},
        {"default_external_config", s.default_external_config},
        {"proxy_config", s.proxy_config},
        {"proxy_ruleset", s.proxy_ruleset},
        {"proxy_subscription", s.proxy_subscription},
        {"surge_ssr_path", s.surge_ssr_path},
        {"sort_script", s.sort_script},
        {"clash_proxies_style", s.clash_proxies_style},
        {"managed_config_prefix", s.managed_config_prefix},
        {"quanx_device_id", s.quanx_device_id},
        {"template_path", s.template_path},
        {"listen", s.listen},
        {"serve_file_root", s.serve_file_root},
        {"exclude_remarks", s.exclude_remarks.at(0)},
        {"include_remarks", s.include_remarks.at(0)},
        {"rename_node", s.rename_node.at(0).match},
        {"stream_rule", s.stream_rule.at(0).match},
        {"time_rule", s.time_rule.at(0).match},
        {"rule", s.emoji_rules.at(0).match},
        {"ruleset", s.rulesets.at(0).group},
        {"custom_proxy_group", s.custom_proxy_group.at(0).name},
        {"task", s.tasks.at(0).name},
        {"template_global", s.template_globals.at("template_global")},
    };
    for (const auto &[key, value] : texts)
        EXPECT_EQ(value, std::string(key) + "-value");
    EXPECT_EQ(s.template_globals.at("managed_config_prefix"), "managed_config_prefix-value");
    EXPECT_EQ(s.template_globals.size(), 2u);
    EXPECT_EQ(s.uri_aliases, (std::map<std::string, std::string>{{"/alias", "/alias-target"}}));
    EXPECT_EQ(s.rulesets.at(0).interval, 1002);
    EXPECT_EQ(s.tasks.at(0).timeout, 1003);
    EXPECT_TRUE(s.tasks_active);
    EXPECT_EQ(refreshes, 1);

    const std::pair<int64_t, int64_t> numbers[] = {
        {1001, s.config_update_interval},
        {1004, s.port},
        {1005, s.max_pending_connections},
        {1006, s.max_concurrent_threads},
        {1007, s.max_allowed_rulesets},
        {1008, s.max_allowed_rules},
        {1009, s.max_allowed_download_size},
        {1010, s.cache_subscription},
        {1011, s.cache_config},
        {1012, s.cache_ruleset},
        {LOG_LEVEL_DEBUG, s.log_level},
    };
    for (const auto &[expected, actual] : numbers)
        EXPECT_EQ(actual, expected);

    // Every flag of the fixture is the opposite of its default.
    const std::pair<const char *, bool> flags[] = {
        {"api_mode", !s.api_mode},
        {"prepend_insert_url", !s.prepend_insert_url},
        {"append_proxy_type", s.append_proxy_type},
        {"resolve_hostname", !s.resolve_hostname},
        {"sort_flag", s.sort_flag},
        {"filter_deprecated_nodes", !s.filter_deprecated_nodes},
        {"append_sub_userinfo", !s.append_sub_userinfo},
        {"clash_use_new_field_name", s.clash_use_new_field_name},
        {"write_managed_config", s.write_managed_config},
        {"config_update_strict", s.config_update_strict},
        {"add_emoji", s.add_emoji},
        {"remove_old_emoji", s.remove_old_emoji},
        {"overwrite_original_rules", !s.overwrite_original_rules},
        {"update_ruleset_on_request", s.update_ruleset_on_request},
        {"serve_cache_on_fetch_fail", s.serve_cache_on_fetch_fail},
        {"script_clean_context", s.script_clean_context},
        {"async_fetch_ruleset", s.async_fetch_ruleset},
        {"skip_failed_links", s.skip_failed_links},
    };
    for (const auto &[key, changed] : flags)
        EXPECT_TRUE(changed) << key;
    EXPECT_EQ(s.enable_insert, TriState::True);
    EXPECT_EQ(s.udp_flag, TriState::True);
    EXPECT_EQ(s.tcp_fast_open_flag, TriState::False);
    EXPECT_EQ(s.skip_cert_verify_flag, TriState::True);
    EXPECT_EQ(s.tls13_flag, TriState::False);
    EXPECT_TRUE(s.enable_rule_generator);
}

TEST(SettingsTable, EveryRowIsCoveredByTheEveryKeyFixture)
{
    IniDocument fixture;
    ASSERT_EQ(fixture.parse(fileGet(everyKeyFixture)), 0);
    for (const std::vector<SettingRow> *table : {&settingsTable, &cacheSettingsTable}) {
        for (const SettingRow &row : *table)
            EXPECT_TRUE(fixture.hasItem(row.section, row.key)) << row.section << " " << row.key;
    }
}

TEST_F(PreferenceLoaderTest, ReadingRulesOfTheIniForm)
{
    using Check = std::function<void(const PreferenceSettings &)>;
    struct Case
    {
        const char *what;
        std::vector<std::string> reads; // loaded in order
        Check check;
    };
    const Case cases[] = {
        {"a flag is true only for the word true",
         {"[common]\napi_mode=yes\n"},
         [](const PreferenceSettings &s) { EXPECT_FALSE(s.api_mode); }},
        {"an empty flag leaves the field",
         {"[common]\napi_mode=false\n", "[common]\napi_mode=\n"},
         [](const PreferenceSettings &s) { EXPECT_FALSE(s.api_mode); }},
        {"a number must be whole",
         {"[server]\nport=8080x\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.port, 25500); }},
        {"blanks around a number are allowed",
         {"[server]\nport=  8080  \n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.port, 8080); }},
        {"an absent tri-state becomes undefined",
         {"[node_pref]\nudp_flag=true\n", "[node_pref]\nsort_flag=true\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.udp_flag, TriState::Undef); }},
        {"a missing [node_pref] keeps its tri-states",
         {"[node_pref]\nudp_flag=true\n", "[common]\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.udp_flag, TriState::True); }},
        {"sort_script is emptied by a [node_pref] without it",
         {"[node_pref]\nsort_script=a.js\n", "[node_pref]\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.sort_script, ""); }},
        {"repeated sections merge and the first key counts",
         {"[common]\nbase_path=first\n[server]\n[common]\nbase_path=second\ndefault_url=late\n"},
         [](const PreferenceSettings &s) {
             EXPECT_EQ(s.base_path, "first");
             EXPECT_EQ(s.default_url, "late");
         }},
        {"log_level falls back to info on every read",
         {"[advanced]\nlog_level=debug\n", "[advanced]\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.log_level, LOG_LEVEL_INFO); }},
        {"print_debug_info forces verbose until turned off",
         {"[advanced]\nprint_debug_info=true\nlog_level=fatal\n", "[advanced]\nlog_level=error\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.log_level, LOG_LEVEL_VERBOSE); }},
        {"print_debug_info off gives the named level",
         {"[advanced]\nprint_debug_info=true\n", "[advanced]\nprint_debug_info=no\nlog_level=warn\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.log_level, LOG_LEVEL_WARNING); }},
        {"enable_cache off zeroes the caches whatever else is given",
         {"[advanced]\nenable_cache=false\ncache_config=5\nserve_cache_on_fetch_fail=true\n"},
         [](const PreferenceSettings &s) {
             EXPECT_EQ(s.cache_subscription + s.cache_config + s.cache_ruleset, 0);
             EXPECT_FALSE(s.serve_cache_on_fetch_fail);
         }},
        {"without enable_cache the cache keys are ignored",
         {"[advanced]\ncache_config=5\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.cache_config, 300); }},
        {"the rule generator is off unless enabled is true",
         {"[rulesets]\nenabled=yes\noverwrite_original_rules=true\nupdate_ruleset_on_request=true\nruleset=G,a.list\n"},
         [](const PreferenceSettings &s) {
             EXPECT_FALSE(s.enable_rule_generator);
             EXPECT_FALSE(s.overwrite_original_rules);
             EXPECT_FALSE(s.update_ruleset_on_request);
             EXPECT_TRUE(s.rulesets.empty());
         }},
        {"[ruleset] and surge_ruleset stand in for the usual names",
         {"[ruleset]\nenabled=true\nsurge_ruleset=G,a.list\n"},
         [](const PreferenceSettings &s) {
             ASSERT_EQ(s.rulesets.size(), 1u);
             EXPECT_EQ(s.rulesets[0].url, "a.list");
         }},
        {"[clash_proxy_group] stands in for [proxy_groups]",
         {"[clash_proxy_group]\ncustom_proxy_group=G`select`.*\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.custom_proxy_group.size(), 1u); }},
        {"groups and rule sets do not survive a read that lacks them",
         {"[rulesets]\nenabled=true\nruleset=G,a.list\n[proxy_groups]\ncustom_proxy_group=G`select`.*\n",
          "[rulesets]\nenabled=true\n"},
         [](const PreferenceSettings &s) {
             EXPECT_TRUE(s.rulesets.empty());
             EXPECT_TRUE(s.custom_proxy_group.empty());
         }},
        {"rename rules survive a read that lacks them",
         {"[node_pref]\nrename_node=a@b\n", "[node_pref]\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(matchesOf(s.rename_node), std::vector<std::string>{"a"}); }},
        {"list items are taken in name order",
         {"[common]\nexclude_remarks_2=b\nexclude_remarks=a\nexclude_remarks_1=c\n"},
         [](const PreferenceSettings &s) {
             EXPECT_EQ(s.exclude_remarks, (std::vector<std::string>{"a", "c", "b"}));
         }},
        {"the filter script needs enable_filter",
         {"[common]\nenable_filter=true\nfilter_script=f.js\n", "[common]\nfilter_script=f.js\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.filter_script, ""); }},
        {"without [template] only managed_config_prefix is a global",
         {"[template]\ntemplate_path=t\nx=1\n", "[managed_config]\nmanaged_config_prefix=http://m\n"},
         [](const PreferenceSettings &s) {
             EXPECT_EQ(s.template_path, "t");
             EXPECT_EQ(s.template_globals, (std::map<std::string, std::string>{{"managed_config_prefix", "http://m"}}));
         }},
        {"without [server] file serving stops and the address stays",
         {"[server]\nlisten=0.0.0.0\nserve_file_root=www\n", "[common]\n"},
         [](const PreferenceSettings &s) {
             EXPECT_EQ(s.serve_file_root, "");
             EXPECT_EQ(s.listen, "0.0.0.0");
         }},
        {"the later of two aliases of one name holds",
         {"[aliases]\n/a=/first\n/a=/second\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.uri_aliases.at("/a"), "/second"); }},
        {"aliases stay unless [aliases] is given",
         {"[aliases]\n/a=/b\n", "[common]\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.uri_aliases.size(), 1u); }},
        {"an empty [tasks] stops every task",
         {"[tasks]\ntask=t`@daily`t.js\n", "[tasks]\n"},
         [](const PreferenceSettings &s) {
             EXPECT_FALSE(s.tasks_active);
             EXPECT_TRUE(s.tasks.empty());
         }},
        {"a file without [tasks] keeps them",
         {"[tasks]\ntask=t`@daily`t.js\n", "[common]\n"},
         [](const PreferenceSettings &s) {
             EXPECT_TRUE(s.tasks_active);
             EXPECT_EQ(s.tasks.size(), 1u);
         }},
        {"an import failure leaves its entry to the converter",
         {"[node_pref]\nrename_node=!!import:missing.txt\nrename_node=a@b\n"},
         [](const PreferenceSettings &s) {
             EXPECT_EQ(matchesOf(s.rename_node), (std::vector<std::string>{"!!import:missing.txt", "a"}));
         }},
        {"imports fill every list",
         {"[emojis]\nrule=!!import:data:,(JP)%2C%F0%9F%87%AF%F0%9F%87%B5\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(matchesOf(s.emoji_rules), std::vector<std::string>{"(JP)"}); }},
    };
    for (const Case &c : cases) {
        {
            std::lock_guard<std::mutex> lock(prefLoadMutex);
            preferences = PreferenceSettings();
        }
        CaptureStderr quiet;
        PreferenceSnapshot loaded;
        for (const std::string &text : c.reads)
            loaded = load(text);
        quiet.restore();
        SCOPED_TRACE(c.what);
        c.check(*loaded);
    }
}

TEST_F(PreferenceLoaderTest, TasksAreRescheduledOnlyWhenTheFileListsThem)
{
    int refreshes = 0;
    setScheduleRefresher([&] { ++refreshes; });
    load("[common]\n");
    EXPECT_EQ(refreshes, 0);
    load("[tasks]\n");
    EXPECT_EQ(refreshes, 1);
}

TEST_F(PreferenceLoaderTest, FailedReloadKeepsTheRecordInForce)
{
    const PreferenceSnapshot good = load(fileGet(everyKeyFixture));
    ASSERT_EQ(good->port, 1004);
    struct Case
    {
        const char *what;
        std::function<void()> breakFile;
        std::string reason;
    };
    const Case cases[] = {
        {"missing file", [] { std::filesystem::remove("pref.ini"); }, "line 0: Target does not exist"},
        {"a directory", [] { std::filesystem::create_directory("pref.ini"); }, "line 0: Target does not exist"},
        {"empty file", [] { fileWrite("pref.ini", "", true); }, "line 0: Empty document"},
        {"item before any section", [] { fileWrite("pref.ini", "port=1\n[server]\n", true); },
         "line 1: Item exists outside of any section"},
        {"a YAML file", [] { fileWrite("pref.ini", "common:\n  api_mode: false\n", true); },
         "YAML preference files are not read by this version"},
    };
    for (const Case &c : cases) {
        std::filesystem::remove_all("pref.ini");
        c.breakFile();
        CaptureStderr capture;
        loadPreferences();
        capture.restore();
        SCOPED_TRACE(c.what);
        EXPECT_NE(capture.text().find("Unable to load preference settings. Reason: " + c.reason), std::string::npos)
            << capture.text();
        EXPECT_EQ(currentPreferences(), good);
        // The working record was left alone too, lists included.
        EXPECT_EQ(copyPreferences().port, 1004);
        EXPECT_EQ(copyPreferences().rulesets.size(), 1u);
        EXPECT_EQ(copyPreferences().exclude_remarks.size(), 1u);
        EXPECT_EQ(matchesOf(snapshotRenameRules()), std::vector<std::string>{"rename_node-value"});
    }
}

TEST_F(PreferenceLoaderTest, StartWithoutAFileKeepsTheDefaults)
{
    CaptureStderr capture;
    loadPreferences();
    capture.restore();
    EXPECT_NE(capture.text().find("Unable to load preference settings. Reason: line 0: Target does not exist"),
              std::string::npos);
    const PreferenceSettings &s = *currentPreferences();
    EXPECT_EQ(s.port, 25500);
    EXPECT_TRUE(s.api_mode);
    EXPECT_EQ(s.log_level, LOG_LEVEL_INFO);
    EXPECT_TRUE(s.rulesets.empty());
}

TEST_F(PreferenceLoaderTest, CheckingATextChangesNothingAndFetchesNothing)
{
    load("[server]\nport=1\n");
    struct Case
    {
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"[server]\nport=2\n[node_pref]\nrename_node=!!import:missing.txt\n", ""},
        {"", "line 0: Empty document"},
        {"port=2\n", "line 1: Item exists outside of any section"},
        {"version = 1\n[common]\napi_mode = false\n", "TOML preference files are not read by this version"},
    };
    for (const Case &c : cases) {
        CaptureStderr capture;
        EXPECT_EQ(checkPreferenceText(c.text), c.reason) << c.text;
        capture.restore();
        EXPECT_EQ(capture.text().find("File not found"), std::string::npos);
    }
    EXPECT_EQ(currentPreferences()->port, 1);
    EXPECT_EQ(copyPreferences().port, 1);
}

TEST(DetectPreferenceFormat, TellsTheFormsApartByContent)
{
    struct Case
    {
        const char *what;
        std::string text;
        PreferenceFormat expected;
        bool tomlComplaint;
    };
    const Case cases[] = {
        {"YAML with a common map", "common:\n  api_mode: false\n", PreferenceFormat::Yaml, false},
        {"common: only inside a value", "note: \"common: here\"\n", PreferenceFormat::Ini, true},
        {"common: in an INI value", "[common]\nx=common: y\n", PreferenceFormat::Ini, true},
        {"TOML with a version", "version = 1\n[common]\napi_mode = false\n", PreferenceFormat::Toml, false},
        {"TOML with version 0", "version = 0\n", PreferenceFormat::Ini, false},
        {"TOML with a text version", "version = \"1\"\n", PreferenceFormat::Ini, false},
        {"INI that is valid TOML", "[common]\napi_mode=false\n", PreferenceFormat::Ini, false},
        {"INI with an unquoted link", "[common]\ndefault_url=https://example.com/sub\n", PreferenceFormat::Ini, true},
        {"nesting too deep for any preference file", std::string(100000, '[') + std::string(100000, ']'),
         PreferenceFormat::Ini, true},
        {"YAML nesting too deep", "common: " + std::string(100000, '['), PreferenceFormat::Ini, true},
        {"TOML nesting just within bounds", "version = 1\nx = " + std::string(60, '[') + std::string(60, ']'),
         PreferenceFormat::Toml, false},
    };
    logLevel = LOG_LEVEL_DEBUG;
    for (const Case &c : cases) {
        CaptureStderr capture;
        EXPECT_EQ(detectPreferenceFormat(c.text, "pref.ini"), c.expected) << c.what;
        capture.restore();
        EXPECT_EQ(capture.text().find("[DEBG]") != std::string::npos, c.tomlComplaint) << c.what << capture.text();
    }
    logLevel = LOG_LEVEL_INFO;
}

} // namespace
