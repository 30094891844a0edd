/*
 * Tests the stage that turns a parsed subscription query and a settings snapshot into one
 * request's settings. requestFor runs the first stage, settleTarget then readRequestArguments, so
 * each case starts from what a real query yields. The writer tests call fillWriterOptions alone,
 * and the SubSettings fixture runs buildRequestSettings whole over a fresh snapshot at each build.
 * Short tests at the end cover base-path acceptance and rule-set list equality.
 */
#include "server/sub_settings.h"

#include "common/base64.h"
#include "common/log.h"
#include "support/capture_stderr.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The request a query makes against the given settings, as the first stage
// leaves it.
SubRequest requestFor(const std::string &query, const PreferenceSettings &settings)
{
    SubRequest request;
    std::string error;
    // gtest's ASSERT macros need a void function, so failures are recorded with the query and the
    // request is returned regardless.
    EXPECT_TRUE(settleTarget(query, "", request, error)) << query;
    EXPECT_TRUE(readRequestArguments(query, settings, request, error)) << query << ": " << error;
    return request;
}

PreferenceSettings baseSettings()
{
    PreferenceSettings settings;
    // With API mode off these requests count as trusted, as the script and address tests show; the
    // prefix lets the writer cases see whether it is passed on.
    settings.api_mode = false;
    settings.managed_config_prefix = "http://managed";
    return settings;
}

struct WriterCase
{
    std::string query;
    bool scriptMode;
    bool newNames;
    std::string managedPrefix;
};

TEST(SubWriterOptions, ExpandDecidesScriptModeNewNamesAndManagedPrefix)
{
    // In every row expand=true turns script mode off and empties the managed prefix, even with
    // script=true. Clash with neither argument acts as expanded; a script argument or expand=false
    // passes the prefix and new field names on. Surge does so by default, and new_name=true forces
    // new field names even when expanded.
    const WriterCase cases[] = {
        // Clash without script or expand writes rule sets out in full.
        {"target=clash&url=u", false, false, ""},
        {"target=clash&url=u&script=true", true, true, "http://managed"},
        {"target=clash&url=u&script=false", false, true, "http://managed"},
        {"target=clash&url=u&script=true&expand=true", false, false, ""},
        {"target=clashr&url=u&expand=false", false, true, "http://managed"},
        {"target=surge&url=u", false, true, "http://managed"},
        {"target=surge&url=u&expand=true&new_name=true", false, true, ""},
        {"target=surge&url=u&expand=true", false, false, ""},
    };
    const PreferenceSettings settings = baseSettings();
    for (const WriterCase &c : cases) {
        WriterOptions writer;
        fillWriterOptions(requestFor(c.query, settings), settings, writer);
        EXPECT_EQ(writer.script_mode, c.scriptMode) << c.query;
        EXPECT_EQ(writer.clash_use_new_field_name, c.newNames) << c.query;
        EXPECT_EQ(writer.managed_config_prefix, c.managedPrefix) << c.query;
    }
}

TEST(SubWriterOptions, ArgumentsOverrideSettingsOnlyWhenGiven)
{
    PreferenceSettings settings = baseSettings();
    settings.append_proxy_type = true;
    settings.udp_flag = TriState::True;
    settings.filter_deprecated_nodes = true;
    settings.quanx_device_id = "configured";
    settings.sort_script = "path:sort.js";
    settings.clash_proxies_style = "block";
    WriterOptions writer;
    // Each given argument replaces its setting: append_type=0 and fdn=false clear flags the
    // settings set, dev_id replaces the device id, and tfo, list and classic turn their options
    // on. udp and the proxies style, not given, keep the settings' values.
    fillWriterOptions(
        requestFor("target=quanx&url=u&append_type=0&tfo=1&fdn=false&dev_id=mine&list=1&classic=1", settings), settings,
        writer);
    EXPECT_FALSE(writer.append_proxy_type);
    EXPECT_EQ(writer.udp_flag, TriState::True);
    EXPECT_EQ(writer.tcp_fast_open_flag, TriState::True);
    EXPECT_EQ(writer.skip_cert_verify_flag, TriState::Undef);
    EXPECT_FALSE(writer.filter_deprecated_nodes);
    EXPECT_EQ(writer.quanx_device_id, "mine");
    EXPECT_TRUE(writer.nodes_only);
    EXPECT_TRUE(writer.classic_rules);
    EXPECT_EQ(writer.clash_proxies_style, "block");
    // No sort: no sort script, whatever the settings hold.
    EXPECT_EQ(writer.sort_script, "");
}

TEST(SubWriterOptions, SortScriptNeedsSortAndAConfiguredScript)
{
    struct Case
    {
        std::string configured;
        std::string query;
        std::string expected;
    };
    // The configured script passes only when sort is on and sort_script is not turned off;
    // sort_script=1 cannot supply a script the settings lack.
    const Case cases[] = {
        {"path:sort.js", "target=ss&url=u&sort=1", "path:sort.js"},
        {"path:sort.js", "target=ss&url=u&sort=1&sort_script=0", ""},
        {"path:sort.js", "target=ss&url=u&sort=0&sort_script=1", ""},
        {"", "target=ss&url=u&sort=1&sort_script=1", ""},
    };
    for (const Case &c : cases) {
        PreferenceSettings settings = baseSettings();
        settings.sort_script = c.configured;
        WriterOptions writer;
        fillWriterOptions(requestFor(c.query, settings), settings, writer);
        EXPECT_EQ(writer.sort_script, c.expected) << c.query;
    }
}

// The whole stage over a snapshot of the given settings.
class SubSettings : public testing::Test
{
  protected:
    // Each call snapshots settings_ as it is now, so edits between builds take effect, and
    // replaces out_ so nothing survives from the previous build; the snapshot is held in a member
    // so it outlives the call.
    void build(const std::string &query, const HeaderMap &headers = {})
    {
        snapshot_ = std::make_shared<const PreferenceSettings>(settings_);
        out_ = std::make_unique<RequestSettings>();
        buildRequestSettings(requestFor(query, settings_), snapshot_, headers, variables_, *out_);
    }

    PreferenceSettings settings_ = baseSettings();
    template_args variables_;
    PreferenceSnapshot snapshot_;
    std::unique_ptr<RequestSettings> out_;
};

TEST_F(SubSettings, EmojiArgumentSetsBothFlags)
{
    settings_.emoji_rules = {{"HK", "🇭🇰", ""}};
    // emoji=false wins over add_emoji=true: adding is off, removal on, and the configured rules
    // are dropped.
    build("target=ss&url=u&emoji=false&add_emoji=true");
    EXPECT_FALSE(out_->writer.add_emoji);
    EXPECT_TRUE(out_->writer.remove_emoji);
    EXPECT_TRUE(out_->writer.emoji_rules.empty());

    build("target=ss&url=u&add_emoji=true");
    EXPECT_TRUE(out_->writer.add_emoji);
    EXPECT_FALSE(out_->writer.remove_emoji);
    ASSERT_EQ(out_->writer.emoji_rules.size(), 1u);
    EXPECT_EQ(out_->writer.emoji_rules[0].match, "HK");
}

TEST_F(SubSettings, RenameArgumentReplacesConfiguredRules)
{
    settings_.rename_node = {{"a", "b", ""}};
    build("target=ss&url=u");
    ASSERT_EQ(out_->writer.rename_node.size(), 1u);
    EXPECT_EQ(out_->writer.rename_node[0].match, "a");

    // The argument decodes to x@y`p@q@r: backticks part the entries and each splits at its last @,
    // so the second gives match p@q and replacement r. It replaces the configured rule rather than
    // adding to it.
    build("target=ss&url=u&rename=" + std::string("x%40y%60p%40q%40r"));
    ASSERT_EQ(out_->writer.rename_node.size(), 2u);
    EXPECT_EQ(out_->writer.rename_node[0].match, "x");
    EXPECT_EQ(out_->writer.rename_node[0].replace, "y");
    EXPECT_EQ(out_->writer.rename_node[1].match, "p@q");
    EXPECT_EQ(out_->writer.rename_node[1].replace, "r");
}

TEST_F(SubSettings, ValidIncludeAndExcludeReplaceTheListsInvalidOnesAreIgnored)
{
    settings_.include_remarks = {"configured"};
    settings_.exclude_remarks = {"old"};
    // include decodes to [HK, which is rejected, so the configured list stays; exclude decodes to
    // JP|US, which is accepted and replaces the configured one.
    build("target=ss&url=u&include=%5BHK&exclude=JP%7CUS");
    EXPECT_EQ(out_->intake.include_remarks, std::vector<std::string>{"configured"});
    EXPECT_EQ(out_->intake.exclude_remarks, std::vector<std::string>{"JP|US"});
}

TEST_F(SubSettings, IntervalAndStrictFromArgumentsElseSettings)
{
    settings_.config_update_interval = 86400;
    settings_.config_update_strict = true;
    build("target=surge&url=u");
    EXPECT_EQ(out_->interval, 86400);
    EXPECT_TRUE(out_->strict);
    // strict=yes gives false though the setting was true: a given argument replaces the setting,
    // and yes is not read as true.
    build("target=surge&url=u&interval=43200&strict=yes");
    EXPECT_EQ(out_->interval, 43200);
    EXPECT_FALSE(out_->strict);
}

TEST_F(SubSettings, GroupAndRulesetArgumentsCountOnlyWithoutExternalConfiguration)
{
    settings_.custom_proxy_group = {ProxyGroupSpec{"Configured", GroupKind::Select, {".*"}, {}, "", 0, 0, 0}};
    settings_.enable_rule_generator = false;
    // Groups are @-separated entries of backtick-separated fields, Auto's last two giving a test
    // URL and interval 300; rule sets are @-separated entries of group, URL and interval, so the
    // second reads Proxy, rules/a.list, 600.
    const std::string groups = "&groups=" + base64UrlEncode("Mine`select`.*@Auto`url-test`.*`http://t`300");
    const std::string ruleset = "&ruleset=" + base64UrlEncode("DIRECT,[]GEOIP,CN@Proxy,rules/a.list,600");
    build("target=clash&url=u" + groups + ruleset);
    ASSERT_EQ(out_->groups.size(), 2u);
    EXPECT_EQ(out_->groups[1].name, "Auto");
    EXPECT_EQ(out_->groups[1].interval, 300);
    ASSERT_EQ(out_->ruleset_configs.size(), 2u);
    EXPECT_EQ(out_->ruleset_configs[1].url, "rules/a.list");
    EXPECT_EQ(out_->ruleset_configs[1].interval, 600);

    // Node-list targets and node-list mode take neither.
    for (const std::string query : {"target=ss&url=u", "target=clash&list=true&url=u"}) {
        build(query + groups + ruleset);
        ASSERT_EQ(out_->groups.size(), 1u) << query;
        EXPECT_EQ(out_->groups[0].name, "Configured");
        EXPECT_TRUE(out_->ruleset_configs.empty());
    }

    // A named external configuration that cannot be read: still ignored.
    CaptureStderr capture;
    build("target=clash&url=u&config=http%3A%2F%2F127.0.0.1%3A9%2Fext.ini" + groups + ruleset);
    ASSERT_EQ(out_->groups.size(), 1u);
    EXPECT_EQ(out_->groups[0].name, "Configured");
}

TEST_F(SubSettings, RulesetsLoadOnlyForRuleBasedTargetsWithRuleGeneration)
{
    settings_.rulesets = {{"DIRECT", "[]GEOIP,CN", 86400}};
    RulesetContent loaded;
    loaded.group = "DIRECT";
    settings_.loaded_rulesets = {loaded};
    // The configured list: the loaded rule sets are copied.
    build("target=surge&url=u");
    ASSERT_EQ(out_->rulesets.size(), 1u);
    // The request uses the configured list, so the loaded entry is copied with its text still
    // unset.
    EXPECT_FALSE(out_->rulesets[0].text.valid());
    // A list of its own is loaded for this request alone.
    CaptureStderr capture;
    // An inline []MATCH rule needs no download; its text is the rule itself.
    build("target=surge&url=u&ruleset=" + base64UrlEncode("Proxy,[]MATCH"));
    ASSERT_EQ(out_->rulesets.size(), 1u);
    EXPECT_EQ(out_->rulesets[0].group, "Proxy");
    EXPECT_EQ(out_->rulesets[0].text.get(), "[]MATCH");
    for (const std::string query : {"target=ss&url=u", "target=surge&list=1&url=u"}) {
        build(query);
        EXPECT_TRUE(out_->rulesets.empty()) << query;
    }
    settings_.enable_rule_generator = false;
    build("target=surge&url=u");
    EXPECT_TRUE(out_->rulesets.empty());
}

TEST_F(SubSettings, RequestRulesetsAreBoundedByTheConfiguredLimit)
{
    settings_.max_allowed_rulesets = 2;
    CaptureStderr capture;
    // Three entries against a limit of two: the first two are kept and a warning names the limit.
    build("target=surge&url=u&ruleset=" + base64UrlEncode("A,[]MATCH@B,[]MATCH@C,[]MATCH"));
    EXPECT_EQ(out_->rulesets.size(), 2u);
    EXPECT_NE(capture.text().find("[WARN] Rule sets of this request beyond the first 2 ignored."), std::string::npos);
}

TEST_F(SubSettings, ScriptRuntimeOnlyForAuthorizedRequestsWithoutCleanContext)
{
    build("target=ss&url=u");
    // The intake holds a raw pointer to script_pair's context and the writer one to out_->budget,
    // so both point into the same RequestSettings and stay valid only while out_ does.
    EXPECT_NE(out_->script_pair.context, nullptr);
    EXPECT_EQ(out_->intake.scripts.context, out_->script_pair.context.get());
    EXPECT_EQ(out_->writer.scripts.budget, &out_->budget);

    settings_.api_mode = true;
    settings_.api_access_token = "secret";
    build("target=ss&url=u&token=wrong");
    EXPECT_EQ(out_->script_pair.context, nullptr);
    EXPECT_EQ(out_->intake.scripts.context, nullptr);

    settings_.api_mode = false;
    // script_clean_context withholds the shared context even from a request that is authorized.
    settings_.script_clean_context = true;
    build("target=ss&url=u");
    EXPECT_EQ(out_->script_pair.context, nullptr);
}

TEST_F(SubSettings, RequestScriptsOfUntrustedRequestsAreDroppedWithAWarning)
{
    // API mode on with no token configured: authorized, but not trusted.
    settings_.api_mode = true;
    // The group's rules put a script: entry between .* and []DIRECT; the rename argument decodes
    // to a script: entry followed by a plain rule from a to b.
    const std::string groups = "&groups=" + base64UrlEncode("G`select`script:evil.js`.*`[]DIRECT");
    const std::string rename = "&rename=" + std::string("script%3Aevil%60a%40b");
    {
        CaptureStderr capture;
        build("target=clash&url=u" + groups + rename);
        EXPECT_NE(capture.text().find("[WARN] Group scripts of this request skipped: it may not run scripts."),
                  std::string::npos);
        EXPECT_NE(capture.text().find("[WARN] Rename scripts of this request skipped: it may not run scripts."),
                  std::string::npos);
    }
    ASSERT_EQ(out_->groups.size(), 1u);
    EXPECT_EQ(out_->groups[0].rule, (std::vector<std::string>{".*", "[]DIRECT"}));
    ASSERT_EQ(out_->writer.rename_node.size(), 1u);
    EXPECT_EQ(out_->writer.rename_node[0].match, "a");
    EXPECT_FALSE(out_->intake.trusted);
    EXPECT_FALSE(out_->intake.scripts.may_run_scripts);
    // It still gets its runtime: only its own code is refused.
    EXPECT_NE(out_->script_pair.context, nullptr);

    settings_.api_access_token = "secret";
    // The matching token makes the request trusted, so the script entries are kept: three group
    // rules and two rename rules.
    build("target=clash&url=u&token=secret" + groups + rename);
    EXPECT_EQ(out_->groups[0].rule.size(), 3u);
    EXPECT_EQ(out_->writer.rename_node.size(), 2u);
    EXPECT_TRUE(out_->intake.trusted);
    EXPECT_TRUE(out_->intake.scripts.may_run_scripts);
}

TEST_F(SubSettings, ClientHeadersTravelWithoutCredentials)
{
    const HeaderMap headers = {{"User-Agent", "Clash"},      {"authorization", "Basic x"}, {"Cookie", "a=b"},
                               {"Proxy-Authorization", "p"}, {"X-Client-IP", "127.0.0.1"}, {"X-Custom", "1"}};
    build("target=ss&url=u", headers);
    // Credentials, cookies and the client-IP header are removed, names matched regardless of case.
    EXPECT_EQ(out_->intake.client_headers, (HeaderMap{{"User-Agent", "Clash"}, {"X-Custom", "1"}}));
}

TEST_F(SubSettings, AddressRuleOnlyBeyondLoopbackAndForUntrustedRequests)
{
    struct Case
    {
        std::string listen;
        bool apiMode;
        std::string token;
        bool publicOnly;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "", false}, {"0.0.0.0", true, "", true},        {"0.0.0.0", false, "", false},
        {"10.0.0.2", true, "", true},   {"0.0.0.0", true, "secret", false}, {"::1", true, "", false},
    };
    for (const Case &c : cases) {
        settings_.listen = c.listen;
        settings_.api_mode = c.apiMode;
        settings_.api_access_token = c.token;
        build("target=ss&url=u&token=" + c.token);
        EXPECT_EQ(out_->intake.public_addresses_only, c.publicOnly) << c.listen << c.apiMode << c.token;
    }
}

TEST_F(SubSettings, RulesetsNamedByAnUntrustedRequestBeyondLoopbackMustBePublic)
{
    NoProxyEnvironment noProxy;
    TempDir dir;
    ScopedWorkingDirectory cwd(dir.path());
    LoopbackHttpServer server;
    LoopbackResponse rules;
    rules.body = "DOMAIN,a.example";
    server.on("/rules", rules);
    settings_.listen = "0.0.0.0";
    settings_.api_mode = true;
    settings_.api_access_token = "secret";
    const std::string query = "target=surge&url=u&ruleset=" + base64UrlEncode("R," + server.url("/rules"));
    CaptureStderr capture;
    // Untrusted and listening on all interfaces, the request may not fetch the loopback URL, so
    // the text stays empty; with the token it is fetched.
    build(query);
    ASSERT_EQ(out_->rulesets.size(), 1u);
    EXPECT_EQ(out_->rulesets[0].text.get(), "");
    build(query + "&token=secret");
    EXPECT_EQ(out_->rulesets[0].text.get(), "DOMAIN,a.example");
}

TEST(SubBasePath, LinksAndExistingFilesBelowTheBaseFolderOnly)
{
    PreferenceSettings settings;
    settings.base_path = "fixtures";
    struct Case
    {
        std::string path;
        std::string expected;
    };
    // Only https and data: links, or files that exist below fixtures, replace the base; an empty
    // path, a missing file, a file outside that folder and other schemes leave it untouched.
    const Case cases[] = {
        {"https://h/base.yml", "https://h/base.yml"},
        {"data:text/plain,x", "data:text/plain,x"},
        {"", "kept"},
        {"fixtures/no-such-file", "kept"},
        {"CMakeLists.txt", "kept"},
        {"ftp://h/base.yml", "kept"},
    };
    for (const Case &c : cases) {
        std::string base = "kept";
        acceptBasePath(c.path, base, settings);
        EXPECT_EQ(base, c.expected) << c.path;
    }
}

TEST(SubRulesetEquality, SameGroupsUrlsAndIntervalsInOrder)
{
    const std::vector<RulesetConfig> a = {{"A", "x", 1}, {"B", "y", 2}};
    EXPECT_TRUE(sameRulesetConfigs(a, a));
    EXPECT_FALSE(sameRulesetConfigs(a, {{"A", "x", 1}}));
    EXPECT_FALSE(sameRulesetConfigs(a, {{"A", "x", 1}, {"B", "y", 3}}));
    EXPECT_FALSE(sameRulesetConfigs(a, {{"B", "y", 2}, {"A", "x", 1}}));
}

} // namespace
