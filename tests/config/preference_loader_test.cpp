/*
 * Tests for the preference loader. Each fixture test works in a fresh temporary directory, writes
 * pref.ini there and calls loadPreferences. It then inspects two things: the published record
 * through currentPreferences and the working record through copyPreferences or preferences, which
 * is guarded by prefLoadMutex. The tests cover an INI fixture that sets every key, generated YAML
 * and TOML documents built from settingsTable, tables of read rules in which several texts are
 * loaded in sequence, failed reloads, checkPreferenceText, and detectPreferenceFormat.
 */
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
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

// Resolved at static initialisation, before any fixture changes the working directory into its
// temporary folder; a relative path would point into that folder instead.
const std::string everyKeyFixture = std::filesystem::absolute("fixtures/config/every_key.ini").string();

// A sequence of preference texts loaded in order from the defaults, and
// what the record in force then holds.
struct ReadCase
{
    // Label shown through SCOPED_TRACE when a check fails.
    const char *what;
    // Texts written to pref.ini and loaded one after another; later reads show what survives from
    // earlier ones.
    std::vector<std::string> reads;
    // Receives the record in force after the last read.
    std::function<void(const PreferenceSettings &)> check;
};

// Each test starts from the built-in defaults with "pref.ini" in a folder of
// its own, and puts the process's record back afterwards.
class PreferenceLoaderTest : public testing::Test
{
  protected:
    // The old record is copied before the reset. The defaults are published as well as set, so
    // currentPreferences returns defaults from the start.
    PreferenceLoaderTest()
    {
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        saved_ = copyPreferences();
        preferences = PreferenceSettings();
        publishPreferences();
    }
    // The refresher is cleared first because tests install lambdas that capture a local counter by
    // reference. A later load must not call into a finished test body.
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
        // fileWrite reports success as 0; a failed write is recorded but the load still runs.
        EXPECT_EQ(fileWrite("pref.ini", text, true), 0);
        loadPreferences();
        return currentPreferences();
    }

    // Before each case the working record, but not the published one, is reset under the lock. If
    // every read of a case fails, the published record from the previous case is what the check
    // sees.
    template <size_t N> void runReadCases(const ReadCase (&cases)[N])
    {
        for (const ReadCase &c : cases) {
            {
                std::lock_guard<std::mutex> lock(prefLoadMutex);
                preferences = PreferenceSettings();
            }
            // Silences warnings printed during the reads; it is restored before the check runs.
            CaptureStderr quiet;
            PreferenceSnapshot loaded;
            for (const std::string &text : c.reads)
                loaded = load(text);
            quiet.restore();
            SCOPED_TRACE(c.what);
            c.check(*loaded);
        }
    }

    // Members are built in declaration order, so the folder exists before it becomes the working
    // directory. They are destroyed in reverse, so the old directory is restored before dir's
    // destructor runs.
    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};

  private:
    // Record in force before the test, put back by the destructor.
    PreferenceSettings saved_;
};

// Reduces rules to their match strings in order, so lists can be compared with plain string
// vectors.
std::vector<std::string> matchesOf(const std::vector<RegexRule> &rules)
{
    std::vector<std::string> matches;
    for (const RegexRule &rule : rules)
        matches.push_back(rule.match);
    return matches;
}

// The fixture gives each text key the value "<key>-value" and each number a distinct value from
// 1001. at() throws on a missing list entry, which fails the test.
TEST_F(PreferenceLoaderTest, EveryKeyReachesItsField)
{
    int refreshes = 0;
    // The fixture lists tasks, so exactly one reschedule is expected.
    setScheduleRefresher([&] { ++refreshes; });
    const PreferenceSnapshot loaded = load(fileGet(everyKeyFixture));
    const PreferenceSettings &s = *loaded;

    // List fields are checked through the name of their first entry only; for example "listen"
    // must read "listen-value".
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
    // managed_config_prefix is also copied into the template globals, which gives two entries:
    // this one and the fixture's own global.
    EXPECT_EQ(s.template_globals.at("managed_config_prefix"), "managed_config_prefix-value");
    EXPECT_EQ(s.template_globals.size(), 2u);
    EXPECT_EQ(s.uri_aliases, (std::map<std::string, std::string>{{"/alias", "/alias-target"}}));
    // The ruleset's interval and the task's timeout come from the fixture's line entries, not from
    // table rows.
    EXPECT_EQ(s.rulesets.at(0).interval, 1002);
    EXPECT_EQ(s.tasks.at(0).timeout, 1003);
    EXPECT_TRUE(s.tasks_active);
    EXPECT_EQ(refreshes, 1);

    // Expected values come first; the log level is set in the fixture by name and must map to
    // LOG_LEVEL_DEBUG.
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
    // Tri-states are checked exactly because the fixture mixes true and false.
    EXPECT_EQ(s.enable_insert, TriState::True);
    EXPECT_EQ(s.udp_flag, TriState::True);
    EXPECT_EQ(s.tcp_fast_open_flag, TriState::False);
    EXPECT_EQ(s.skip_cert_verify_flag, TriState::True);
    EXPECT_EQ(s.tls13_flag, TriState::False);
    EXPECT_TRUE(s.enable_rule_generator);
}

// Guards the fixture: adding a row to either table without adding its key to every_key.ini fails
// here, so EveryKeyReachesItsField keeps covering the whole table.
TEST(SettingsTable, EveryRowIsCoveredByTheEveryKeyFixture)
{
    IniDocument fixture;
    // parse returns 0 on success; ASSERT stops the test because hasItem on a failed parse would
    // mislead.
    ASSERT_EQ(fixture.parse(fileGet(everyKeyFixture)), 0);
    for (const std::vector<SettingRow> *table : {&settingsTable, &cacheSettingsTable}) {
        for (const SettingRow &row : *table)
            EXPECT_TRUE(fixture.hasItem(row.section, row.key)) << row.section << " " << row.key;
    }
}

TEST_F(PreferenceLoaderTest, ReadingRulesOfTheIniForm)
{
    // Each case starts from defaults. A value that is rejected leaves the default in place; for
    // example "8080x" keeps port at 25500, while "  8080  " gives 8080.
    const ReadCase cases[] = {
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
             // Both [common] bodies are merged. base_path keeps the first section's value, and
             // default_url, given only later, is still read.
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
             // A zero sum is used as shorthand for all three cache ages being zero.
             EXPECT_EQ(s.cache_subscription + s.cache_config + s.cache_ruleset, 0);
             EXPECT_FALSE(s.serve_cache_on_fetch_fail);
         }},
        {"without enable_cache the cache keys are ignored",
         {"[advanced]\ncache_config=5\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.cache_config, 300); }},
        {"the rule generator is off unless enabled is true",
         {"[rulesets]\nenabled=yes\noverwrite_original_rules=true\nupdate_ruleset_on_request=true\nruleset=G,a.list\n"},
         [](const PreferenceSettings &s) {
             // "yes" is not true, so the generator stays off, and the other keys of the section,
             // including the ruleset line, are not read.
             EXPECT_FALSE(s.enable_rule_generator);
             EXPECT_FALSE(s.overwrite_original_rules);
             EXPECT_FALSE(s.update_ruleset_on_request);
             EXPECT_TRUE(s.rulesets.empty());
         }},
        {"[ruleset] and surge_ruleset stand in for the usual names",
         {"[ruleset]\nenabled=true\nsurge_ruleset=G,a.list\n"},
         [](const PreferenceSettings &s) {
             // From "G,a.list" the part after the group name becomes the url.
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
             // The second read names [rulesets] but no ruleset line, and has no [proxy_groups];
             // both lists end up empty rather than kept.
             EXPECT_TRUE(s.rulesets.empty());
             EXPECT_TRUE(s.custom_proxy_group.empty());
         }},
        {"rename rules survive a read that lacks them",
         {"[node_pref]\nrename_node=a@b\n", "[node_pref]\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(matchesOf(s.rename_node), std::vector<std::string>{"a"}); }},
        {"list items are taken in name order",
         {"[common]\nexclude_remarks_2=b\nexclude_remarks=a\nexclude_remarks_1=c\n"},
         [](const PreferenceSettings &s) {
             // Keys sort as exclude_remarks < exclude_remarks_1 < exclude_remarks_2, which gives
             // a, c, b whatever the order in the file.
             EXPECT_EQ(s.exclude_remarks, (std::vector<std::string>{"a", "c", "b"}));
         }},
        {"the filter script needs enable_filter",
         {"[common]\nenable_filter=true\nfilter_script=f.js\n", "[common]\nfilter_script=f.js\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(s.filter_script, ""); }},
        {"without [template] only managed_config_prefix is a global",
         {"[template]\ntemplate_path=t\nx=1\n", "[managed_config]\nmanaged_config_prefix=http://m\n"},
         [](const PreferenceSettings &s) {
             // template_path from the first read stays. The globals are rebuilt, which drops x and
             // keeps only the copied prefix.
             EXPECT_EQ(s.template_path, "t");
             EXPECT_EQ(s.template_globals, (std::map<std::string, std::string>{{"managed_config_prefix", "http://m"}}));
         }},
        {"without [server] file serving stops and the address stays",
         {"[server]\nlisten=0.0.0.0\nserve_file_root=www\n", "[common]\n"},
         [](const PreferenceSettings &s) {
             // listen survives a read without [server], while serve_file_root is cleared.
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
             // An empty [tasks] section empties the list and marks tasks inactive; a file without
             // the section keeps both.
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
             // The failed import stays in the list as its literal entry, ahead of the plain rule
             // that follows it.
             EXPECT_EQ(matchesOf(s.rename_node), (std::vector<std::string>{"!!import:missing.txt", "a"}));
         }},
        {"imports fill every list",
         {"[emojis]\nrule=!!import:data:,(JP)%2C%F0%9F%87%AF%F0%9F%87%B5\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(matchesOf(s.emoji_rules), std::vector<std::string>{"(JP)"}); }},
    };
    runReadCases(cases);
}

// The refresher fires only when the file has a [tasks] section, even an empty one; the count goes
// from 0 to 1 on the second load.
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
    // A good load comes first so each failure can be compared against a record that differs from
    // the defaults.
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
        {"a YAML file that reads as neither form",
         [] { fileWrite("pref.ini", "common:\n  api_mode: maybe\n  x: a=b\n", true); },
         "line 3: Item exists outside of any section"},
    };
    for (const Case &c : cases) {
        // remove_all clears whatever the previous case left behind, whether a file or the
        // directory made by the "a directory" case.
        std::filesystem::remove_all("pref.ini");
        c.breakFile();
        CaptureStderr capture;
        loadPreferences();
        capture.restore();
        SCOPED_TRACE(c.what);
        EXPECT_NE(capture.text().find("Unable to load preference settings. Reason: " + c.reason), std::string::npos)
            << capture.text();
        // The published record is still the one from the good load.
        EXPECT_EQ(currentPreferences(), good);
        // The working record was left alone too, lists included.
        EXPECT_EQ(copyPreferences().port, 1004);
        // The working record is read again after each failure to show that lists, not just
        // scalars, were left intact.
        EXPECT_EQ(copyPreferences().rulesets.size(), 1u);
        EXPECT_EQ(copyPreferences().exclude_remarks.size(), 1u);
        // The rename rules exposed through snapshotRenameRules are also unchanged.
        EXPECT_EQ(matchesOf(snapshotRenameRules()), std::vector<std::string>{"rename_node-value"});
    }
}

// With no pref.ini, the defaults stay in force: port 25500, api_mode on, info logging and no rule
// sets.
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

// checkPreferenceText returns "" when a text would load and otherwise returns the failure reason.
// The first case includes a missing import; since nothing is fetched, no "File not found" message
// appears.
TEST_F(PreferenceLoaderTest, CheckingATextChangesNothingAndFetchesNothing)
{
    load("[server]\nport=1\n");
    struct Case
    {
        std::string text;
        std::string reason;
    };
    // The TOML case fails because a required table is absent, and the reason is the TOML parser's
    // full diagnostic text.
    const Case cases[] = {
        {"[server]\nport=2\n[node_pref]\nrename_node=!!import:missing.txt\n", ""},
        {"", "line 0: Empty document"},
        {"port=2\n", "line 1: Item exists outside of any section"},
        {"version = 1\n[common]\napi_mode = false\n[node_pref]\nrename_node = [{import = \"missing.toml\"}]\n",
         "[error] key \"managed_config\" not found in the top-level table\n --> pref.ini\n   |\n 1 | version = 1\n"
         "   | ^--- the top-level table starts here"},
    };
    for (const Case &c : cases) {
        CaptureStderr capture;
        EXPECT_EQ(checkPreferenceText(c.text), c.reason) << c.text;
        capture.restore();
        EXPECT_EQ(capture.text().find("File not found"), std::string::npos);
    }
    // Both the published and the working record still hold the port from the initial load.
    EXPECT_EQ(currentPreferences()->port, 1);
    EXPECT_EQ(copyPreferences().port, 1);
}

// tomlComplaint tells whether a debug line was logged. The cases show one appearing exactly when
// the text is not valid TOML: valid TOML that lacks an integer version of at least 1 falls to INI
// silently.
TEST(DetectPreferenceFormat, TellsTheFormsApartByContent)
{
    struct Case
    {
        const char *what;
        std::string text;
        PreferenceFormat expected;
        bool tomlComplaint;
    };
    // A "common:" key yields YAML only when it opens a top-level map. Deep bracket nesting, at
    // 100000 levels, is rejected by both structured readers, while 60 levels still read as TOML.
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
    // Debug level is needed for the complaint to be printed. EXPECT failures do not abort, so the
    // reset below always runs.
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

namespace {

// The YAML and TOML forms read through the same table as the INI form:
// documents that give every row a value of its own, built from the table.
enum class StructuredForm
{
    // Selects the layout that everyKeyDocument writes and the one exception that
    // expectEveryRowRead allows.
    Yaml,
    Toml
};

// Text and link fields name their key; flags flip their default; numbers
// count from 1000 by row; tri-states are true.
std::string rowValueText(const SettingRow &row, size_t index)
{
    // Flags flip relative to a default-built record, so the expected change is the same whatever
    // the defaults are.
    const PreferenceSettings defaults;
    const std::string name = row.key;
    switch (row.kind) {
    case SettingKind::Text:
        // Quoted so that both YAML and TOML read a string.
        return "\"" + name + "-value\"";
    case SettingKind::Links:
        // Two links as a sequence; the loader is expected to join them as "name-a|name-b".
        return "[\"" + name + "-a\", \"" + name + "-b\"]";
    case SettingKind::Flag:
        // Reads the default through the row's member pointer: a flag that defaults to true is
        // written as false.
        return defaults.*std::get<bool PreferenceSettings::*>(row.field) ? "false" : "true";
    case SettingKind::Number:
        // The index counts rows across both tables, so every number is distinct; for example, the
        // sixth row overall gets 1005.
        return std::to_string(1000 + index);
    case SettingKind::TriState:
        return "true";
    case SettingKind::TextList:
        return "[\"" + name + "-value\"]";
    case SettingKind::Lines:
        // Line-list rows have no scalar value; the caller skips them and writes their entries by
        // hand.
        break;
    }
    return std::string();
}

// The name carried by the first record of a line list.
std::string firstRecordName(LineList list, const PreferenceSettings &s)
{
    switch (list) {
    case LineList::RenameRules:
        // An empty list yields "", so the comparison fails instead of indexing past the end.
        return s.rename_node.empty() ? "" : s.rename_node[0].match;
    case LineList::EmojiRules:
        return s.emoji_rules.empty() ? "" : s.emoji_rules[0].match;
    case LineList::StreamRules:
        return s.stream_rule.empty() ? "" : s.stream_rule[0].match;
    case LineList::TimeRules:
        return s.time_rule.empty() ? "" : s.time_rule[0].match;
    case LineList::Rulesets:
        return s.rulesets.empty() ? "" : s.rulesets[0].group;
    case LineList::ProxyGroups:
        return s.custom_proxy_group.empty() ? "" : s.custom_proxy_group[0].name;
    case LineList::Tasks:
        return s.tasks.empty() ? "" : s.tasks[0].name;
    }
    return std::string();
}

// Every row with its value, in each form's layout; the line lists are
// written out, as their entry shapes are the forms' own.
std::string everyKeyDocument(StructuredForm form)
{
    // std::map keeps sections in name order, which makes the generated text stable between runs.
    std::map<std::string, std::string> sections;
    const std::vector<const std::vector<SettingRow> *> tables = {&settingsTable, &cacheSettingsTable};
    size_t index = 0;
    for (const std::vector<SettingRow> *table : tables) {
        for (const SettingRow &row : *table) {
            // The index advances before any row is skipped, so numbering stays aligned with
            // expectEveryRowRead, which counts every row.
            const std::string value = rowValueText(row, index++);
            if (row.kind == SettingKind::Lines)
                continue;
            // The TOML form keeps no serve_cache_on_fetch_fail.
            if (form == StructuredForm::Toml && std::string(row.key) == "serve_cache_on_fetch_fail")
                continue;
            // YAML nests keys two spaces under the section map; TOML writes flat "key = value"
            // lines under a table header.
            sections[row.section] += form == StructuredForm::Yaml ? "  " + std::string(row.key) + ": " + value + "\n"
                                                                  : std::string(row.key) + " = " + value + "\n";
        }
    }
    std::string text;
    if (form == StructuredForm::Yaml) {
        // enabled and enable_cache are added because without them the ruleset and cache keys would
        // be ignored and the numbers would not arrive.
        sections["rulesets"] += "  enabled: true\n"
                                "  rulesets: [{group: ruleset-value, ruleset: rules/x.list, interval: 7}]\n";
        sections["advanced"] += "  enable_cache: true\n";
        sections["node_pref"] += "  rename_node: [{match: rename_node-value, replace: r}]\n";
        sections["emojis"] += "  rules: [{match: rule-value, emoji: e}]\n";
        sections["userinfo"] = "  stream_rule: [{match: stream_rule-value, replace: s}]\n"
                               "  time_rule: [{match: time_rule-value, replace: t}]\n";
        sections["proxy_groups"] = "  custom_proxy_group: [{name: custom_proxy_group-value, type: select, "
                                   "rule: [\".*\"]}]\n";
        // Tasks are written as a top-level sequence below instead of a map section, so the map
        // form is removed here.
        sections.erase("tasks");
        for (const auto &[name, body] : sections)
            text += name + ":\n" + body;
        text += "tasks: [{name: task-value, cronexp: \"@daily\", path: t.js, timeout: 3}]\n";
        return text;
    }
    // The TOML form names this table [ruleset], and enabled must be true for its keys to count.
    sections["ruleset"] = sections["rulesets"] + "enabled = true\n";
    sections.erase("rulesets");
    // Groups and tasks are given as arrays of tables at the end instead.
    sections.erase("proxy_groups");
    sections.erase("tasks");
    sections["node_pref"] += "rename_node = [{match = \"rename_node-value\", replace = \"r\"}]\n";
    sections["emojis"] += "emoji = [{match = \"rule-value\", emoji = \"e\"}]\n";
    sections["userinfo"] = "stream_rule = [{match = \"stream_rule-value\", replace = \"s\"}]\n"
                           "time_rule = [{match = \"time_rule-value\", replace = \"t\"}]\n";
    // An integer version of 1 is what makes detection choose TOML.
    text = "version = 1\n";
    for (const auto &[name, body] : sections)
        text += "[" + name + "]\n" + body;
    // The [[...]] entries come last because any key after such a header belongs to that entry, not
    // to an earlier table.
    text += "[[rulesets]]\ngroup = \"ruleset-value\"\nruleset = \"rules/x.list\"\n"
            "[[custom_groups]]\nname = \"custom_proxy_group-value\"\ntype = \"select\"\nrule = [\".*\"]\n"
            "[[tasks]]\nname = \"task-value\"\ncronexp = \"@daily\"\npath = \"t.js\"\n";
    return text;
}

// Mirrors everyKeyDocument's numbering: the same 1000 + index per row over both tables, in the
// same order.
void expectEveryRowRead(const PreferenceSettings &s, StructuredForm form)
{
    const PreferenceSettings defaults;
    const std::vector<const std::vector<SettingRow> *> tables = {&settingsTable, &cacheSettingsTable};
    size_t index = 0;
    for (const std::vector<SettingRow> *table : tables) {
        for (const SettingRow &row : *table) {
            const int64_t number = 1000 + static_cast<int64_t>(index++);
            const std::string name = row.key;
            SCOPED_TRACE(name);
            // The TOML document omits this key, so its field must keep the default.
            if (form == StructuredForm::Toml && name == "serve_cache_on_fetch_fail") {
                EXPECT_EQ(s.serve_cache_on_fetch_fail, defaults.serve_cache_on_fetch_fail);
                continue;
            }
            // The member-pointer type held by row.field decides which check applies; the final
            // branch covers the numeric fields, widened to int64_t.
            std::visit(
                [&](auto field) {
                    using Field = decltype(field);
                    if constexpr (std::is_same_v<Field, LineList>) {
                        // Line lists are checked through the name of their first record, which the
                        // hand-written entries set to "<key>-value".
                        EXPECT_EQ(firstRecordName(field, s), name + "-value");
                    } else if constexpr (std::is_same_v<Field, std::string PreferenceSettings::*>) {
                        EXPECT_EQ(s.*field,
                                  row.kind == SettingKind::Links ? name + "-a|" + name + "-b" : name + "-value");
                    } else if constexpr (std::is_same_v<Field, bool PreferenceSettings::*>) {
                        EXPECT_NE(s.*field, defaults.*field);
                    } else if constexpr (std::is_same_v<Field, TriState PreferenceSettings::*>) {
                        EXPECT_EQ(s.*field, TriState::True);
                    } else if constexpr (std::is_same_v<Field, std::vector<std::string> PreferenceSettings::*>) {
                        EXPECT_EQ(s.*field, std::vector<std::string>{name + "-value"});
                    } else {
                        EXPECT_EQ(static_cast<int64_t>(s.*field), number);
                    }
                },
                row.field);
        }
    }
}

// The working record is reset per form so that the TOML pass cannot pass on values left by the
// YAML pass.
TEST_F(PreferenceLoaderTest, EveryRowReachesItsFieldInTheStructuredForms)
{
    for (StructuredForm form : {StructuredForm::Yaml, StructuredForm::Toml}) {
        {
            std::lock_guard<std::mutex> lock(prefLoadMutex);
            preferences = PreferenceSettings();
        }
        const std::string text = everyKeyDocument(form);
        CaptureStderr capture;
        const PreferenceSnapshot loaded = load(text);
        capture.restore();
        SCOPED_TRACE(text);
        // Any load failure would leave the previous record in force, so the absence of this
        // message is checked first.
        EXPECT_EQ(capture.text().find("Unable to load"), std::string::npos) << capture.text();
        expectEveryRowRead(*loaded, form);
        EXPECT_TRUE(loaded->tasks_active);
    }
}

} // namespace

namespace {

// A TOML preference text with every required table, plus extra lines for
// the tables named (each line "table|text", "" for the top level).
std::string tomlPreferences(const std::vector<std::pair<std::string, std::string>> &extra)
{
    // Top-level lines go before any table header; after one they would belong to that table.
    std::string text = "version = 1\n";
    for (const auto &[table, line] : extra) {
        if (table.empty())
            text += line + "\n";
    }
    for (const char *table : {"common", "node_pref", "managed_config", "surge_external_proxy", "emojis", "ruleset",
                              "template", "server", "advanced", "userinfo"}) {
        std::string body;
        for (const auto &[name, line] : extra) {
            if (name == table)
                body += line + "\n";
        }
        // The [userinfo] header is written only when a line is given for it; every other table
        // always appears.
        if (std::string(table) != "userinfo" || !body.empty())
            text += "[" + std::string(table) + "]\n" + body;
    }
    return text;
}

TEST_F(PreferenceLoaderTest, ReadingRulesOfTheStructuredForms)
{
    // The bare document with only the required tables, used as the second read to show what a TOML
    // read drops.
    const std::string tomlServer = tomlPreferences({});
    const ReadCase cases[] = {
        {"YAML flags take the YAML boolean words",
         {"common:\n  api_mode: no\n  append_proxy_type: On\n"},
         [](const PreferenceSettings &s) {
             EXPECT_FALSE(s.api_mode);
             EXPECT_TRUE(s.append_proxy_type);
         }},
        {"YAML links are a sequence; a single link is ignored",
         {"common:\n  default_url: [a, b]\n  insert_url: c\n"},
         [](const PreferenceSettings &s) {
             // A sequence is joined with '|', while a lone scalar link leaves the field empty.
             EXPECT_EQ(s.default_url, "a|b");
             EXPECT_EQ(s.insert_url, "");
         }},
        {"YAML without enable_filter empties the filter script; sort_script left out stays",
         {"common:\n  enable_filter: true\n  filter_script: f.js\nnode_pref:\n  sort_script: s.js\n",
          "common:\n  filter_script: f.js\nnode_pref:\n  sort_flag: true\n"},
         [](const PreferenceSettings &s) {
             EXPECT_EQ(s.filter_script, "");
             EXPECT_EQ(s.sort_script, "s.js");
         }},
        {"YAML enabled false turns the two flags off but reads the rule sets",
         {"common: {}\nrulesets:\n  enabled: false\n  overwrite_original_rules: true\n"
          "  rulesets: [{group: G, ruleset: a.list, interval: 60}, {group: H, rule: FINAL}, {group: I}]\n"},
         [](const PreferenceSettings &s) {
             EXPECT_FALSE(s.enable_rule_generator);
             EXPECT_FALSE(s.overwrite_original_rules);
             // The third entry, which has neither a ruleset nor a rule, is dropped. A bare rule is
             // stored with "[]" before it, so FINAL becomes "[]FINAL".
             ASSERT_EQ(s.rulesets.size(), 2u);
             EXPECT_EQ(s.rulesets[0].interval, 60);
             EXPECT_EQ(s.rulesets[1].url, "[]FINAL");
         }},
        {"YAML group entries by type",
         {"common: {}\nproxy_group:\n  custom_proxy_group:\n"
          "    - {name: A, type: select}\n"
          "    - {name: B, type: ssid, rule: [x]}\n"
          "    - {name: C, type: url-test, rule: [x]}\n"
          "    - {name: D, type: relay, rule: [x, y], url: u}\n"},
         [](const PreferenceSettings &s) {
             // Two of the four group entries are kept. The first one kept has the default test
             // link and a 300 interval; the second carries D's two rules.
             ASSERT_EQ(s.custom_proxy_group.size(), 2u);
             EXPECT_EQ(s.custom_proxy_group[0].url, "http://www.gstatic.com/generate_204");
             EXPECT_EQ(s.custom_proxy_group[0].interval, 300);
             EXPECT_EQ(s.custom_proxy_group[1].rule, (std::vector<std::string>{"x", "y"}));
         }},
        {"YAML rules without a replacement give no rule; a script wins",
         {"common: {}\nnode_pref:\n  rename_node: [{match: a}, {match: b, replace: c, script: s}]\n"},
         [](const PreferenceSettings &s) {
             // The entry with no replacement gives no rule. The other entry keeps its script even
             // though it also has a replacement.
             ASSERT_EQ(s.rename_node.size(), 1u);
             EXPECT_EQ(s.rename_node[0].script, "s");
         }},
        {"YAML globals replace the globals without managed_config_prefix; absent they stay",
         {"common: {}\ntemplate:\n  globals: [{key: a, value: 1}]\n", "common: {}\ntemplate: {}\n"},
         [](const PreferenceSettings &s) {
             // The second read has a template map but no globals, so the globals from the first
             // read remain; in this form the prefix is not added.
             EXPECT_EQ(s.template_globals, (std::map<std::string, std::string>{{"a", "1"}}));
         }},
        {"YAML tasks: an empty sequence stops them",
         {"common: {}\ntasks: [{name: t, cronexp: \"@daily\", path: t.js}]\n", "common: {}\ntasks: []\n"},
         [](const PreferenceSettings &s) {
             EXPECT_FALSE(s.tasks_active);
             EXPECT_TRUE(s.tasks.empty());
         }},
        {"YAML log level and cache switch",
         {"common: {}\nadvanced:\n  print_debug_info: true\n  log_level: fatal\n  enable_cache: ~\n"
          "  serve_cache_on_fetch_fail: true\n"},
         [](const PreferenceSettings &s) {
             // print_debug_info forces verbose over the named fatal level. A null enable_cache
             // zeroes the cache ages just as false does.
             EXPECT_EQ(s.log_level, LOG_LEVEL_VERBOSE);
             EXPECT_EQ(s.cache_subscription + s.cache_config + s.cache_ruleset, 0);
             EXPECT_FALSE(s.serve_cache_on_fetch_fail);
         }},
        {"YAML without enable_cache ignores the cache keys",
         {"common: {}\nadvanced:\n  cache_config: 5\n"},
         [](const PreferenceSettings &s) {
             EXPECT_EQ(s.cache_config, 300);
             EXPECT_EQ(s.log_level, LOG_LEVEL_INFO);
         }},
        {"YAML imports fill a list",
         {"common: {}\nemojis:\n  rules: [{import: \"data:,(JP)%2C%F0%9F%87%AF%F0%9F%87%B5\"}]\n"},
         [](const PreferenceSettings &s) { EXPECT_EQ(matchesOf(s.emoji_rules), std::vector<std::string>{"(JP)"}); }},
        {"a YAML value of the wrong kind ends the YAML reading; the text is then read as INI",
         {"common:\n  api_mode: false\n", "common:\n  api_mode: true\nserver:\n  port: abc\n"},
         [](const PreferenceSettings &s) {
             // The second text was read as INI. api_mode is back at its default, and the prefix
             // appears among the globals as it does after INI reads without [template].
             EXPECT_TRUE(s.api_mode);
             EXPECT_EQ(s.port, 25500);
             EXPECT_EQ(s.template_globals.count("managed_config_prefix"), 1u);
         }},
        {"TOML links and filter script are always written",
         {tomlPreferences({{"common", "default_url = [\"a\", \"b\"]"},
                           {"common", "enable_filter = true"},
                           {"common", "filter_script = \"f.js\""}}),
          tomlPreferences({{"common", "filter_script = \"f.js\""}})},
         [](const PreferenceSettings &s) {
             // A TOML read that leaves default_url out writes it empty. filter_script is dropped
             // because enable_filter is absent.
             EXPECT_EQ(s.default_url, "");
             EXPECT_EQ(s.filter_script, "");
         }},
        {"TOML lists are emptied when left out; node flags stay",
         {tomlPreferences({{"node_pref", "udp_flag = true"},
                           {"node_pref", "rename_node = [{match = \"a\", replace = \"b\"}]"},
                           {"", "tasks = [{name = \"t\", cronexp = \"@daily\", path = \"t.js\"}]"}}),
          tomlServer},
         [](const PreferenceSettings &s) {
             // udp_flag is kept from the first read, while the rename list and tasks are emptied
             // and tasks are marked inactive.
             EXPECT_EQ(s.udp_flag, TriState::True);
             EXPECT_TRUE(s.rename_node.empty());
             EXPECT_TRUE(s.tasks.empty());
             EXPECT_FALSE(s.tasks_active);
         }},
        {"TOML template_path left out is template; the log level name is exact",
         {tomlPreferences({{"advanced", "log_level = \"Debug\""}})},
         [](const PreferenceSettings &s) {
             // Left out, template_path becomes "template". "Debug" does not match a level name
             // exactly, so info remains.
             EXPECT_EQ(s.template_path, "template");
             EXPECT_EQ(s.log_level, LOG_LEVEL_INFO);
         }},
        {"TOML enable_cache false zeroes the ages and keeps serve_cache_on_fetch_fail",
         {"[advanced]\nenable_cache=true\nserve_cache_on_fetch_fail=true\n",
          tomlPreferences({{"advanced", "enable_cache = false"}, {"advanced", "cache_config = 100"}})},
         [](const PreferenceSettings &s) {
             // The first read, in INI form, turns serve_cache_on_fetch_fail on, and the TOML read
             // leaves it alone while zeroing all three ages.
             EXPECT_EQ(s.cache_subscription + s.cache_config + s.cache_ruleset, 0);
             EXPECT_TRUE(s.serve_cache_on_fetch_fail);
         }},
        {"TOML enabled false keeps the rule sets; a bad stream rule empties its list silently",
         {tomlPreferences({{"ruleset", "enabled = false"},
                           {"userinfo", "stream_rule = [{replace = \"x\"}]"},
                           {"", "rulesets = [{group = \"G\", ruleset = \"a\"}, {group = \"H\", ruleset = \"[]FINAL\", "
                                "type = \"quantumultx\"}]"}})},
         [](const PreferenceSettings &s) {
             // Rule set urls gain a type prefix: "surge:" by default and "quanx:" for type
             // quantumultx. The stream rule without a match empties its list without failing the
             // read.
             EXPECT_FALSE(s.enable_rule_generator);
             ASSERT_EQ(s.rulesets.size(), 2u);
             EXPECT_EQ(s.rulesets[0].url, "surge:a");
             EXPECT_EQ(s.rulesets[1].url, "quanx:[]FINAL");
             EXPECT_TRUE(s.stream_rule.empty());
         }},
        {"TOML serve_file_root left out keeps the root; aliases are rebuilt",
         {tomlPreferences(
              {{"server", "serve_file_root = \"www\""}, {"", "aliases = [{uri = \"/a\", target = \"/b\"}]"}}),
          tomlServer},
         [](const PreferenceSettings &s) {
             // The root set by the first read survives, but the aliases are rebuilt and end up
             // empty.
             EXPECT_EQ(s.serve_file_root, "www");
             EXPECT_TRUE(s.uri_aliases.empty());
         }},
        {"a TOML type error reads the text as INI, which fails: nothing changes",
         {tomlPreferences({{"server", "port = 1"}}), tomlPreferences({{"node_pref", "udp_flag = 1"}})},
         [](const PreferenceSettings &s) {
             // udp_flag = 1 has the wrong type, and the INI fallback also fails. The record from
             // the first read stays: port 1 and udp_flag still undefined.
             EXPECT_EQ(s.port, 1);
             EXPECT_EQ(s.udp_flag, TriState::Undef);
         }},
        {"a missing required TOML table fails the read whole",
         {tomlPreferences({{"server", "port = 1"}}), "version = 1\n[common]\napi_mode = false\n"},
         [](const PreferenceSettings &s) {
             // Without the required tables the whole read is rejected, so api_mode = false never
             // takes effect.
             EXPECT_EQ(s.port, 1);
             EXPECT_TRUE(s.api_mode);
         }},
    };
    runReadCases(cases);
}

TEST_F(PreferenceLoaderTest, TomlImportsReplaceTheirEntry)
{
    // more.toml supplies one group, B, which should take the place of its import entry.
    ASSERT_EQ(fileWrite("more.toml", "custom_groups = [{name = \"B\", type = \"select\", rule = [\".*\"]}]\n", true),
              0);
    const std::string text = tomlPreferences(
        {{"", "custom_groups = [{name = \"A\", type = \"select\", use = [\"p\"]}, {import = \"more.toml\"}, "
              "{import = \"missing.toml\"}]"}});
    CaptureStderr capture;
    const PreferenceSnapshot loaded = load(text);
    capture.restore();
    // A stays, B replaces the first import, and the missing import is dropped, which gives two
    // groups. In the INI form a failed import instead keeps its literal entry.
    ASSERT_EQ(loaded->custom_proxy_group.size(), 2u);
    EXPECT_EQ(loaded->custom_proxy_group[1].name, "B");
    EXPECT_NE(capture.text().find("File not found or not a valid URL: missing.toml"), std::string::npos);
    // Checking a text fetches nothing and drops the imports.
    EXPECT_EQ(checkPreferenceText(text), "");
}

} // namespace
