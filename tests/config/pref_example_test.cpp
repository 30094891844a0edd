// The shipped pref.example.ini with the shipped base configurations and rule
// sets, as a newcomer's service starts with them.
#include "common/base64.h"
#include "common/file.h"
#include "common/string_utils.h"
#include "config/preference_loader.h"
#include "config/ruleset_reload.h"
#include "config/settings_table.h"
#include "generator/clash/clash_writer.h"
#include "parser/link_dispatch.h"
#include "support/capture_stderr.h"
#include "support/python_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

// Runs in the repository's root, where the example and its files live, and
// puts the process's record back afterwards.
class PreferenceExampleTest : public testing::Test
{
  protected:
    PreferenceExampleTest()
    {
        // The lock keeps other loads from seeing a half-replaced global record while it is saved
        // and reset.
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        saved_ = copyPreferences();
        preferences = PreferenceSettings();
        preferences.pref_file = "pref.example.ini";
    }
    ~PreferenceExampleTest() override
    {
        // The saved record goes back under the same lock and is published, so readers of
        // currentPreferences see it again.
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        preferences = saved_;
        publishPreferences();
    }

    // Moves one level up for the fixture's lifetime, so the relative example file names resolve.
    ScopedWorkingDirectory atRoot{".."};

  private:
    PreferenceSettings saved_;
};

std::string shadowsocksLink(const std::string &host, int port, const std::string &remark)
{
    // Builds a link from a fixed encoded method and password, then the host and port after "@",
    // then the remark after "#".
    return "ss://" + base64Encode("aes-256-gcm:secret") + "@" + host + ":" + std::to_string(port) + "#" + remark;
}

TEST_F(PreferenceExampleTest, LoadsWithoutAWarningAndGivesAUsefulClashProfile)
{
    CaptureStderr capture;
    loadPreferences();
    // Capture is restored before the checks, so their failure output reaches the terminal. A
    // warning, error or fatal tag anywhere fails the test.
    capture.restore();
    for (const char *tag : {"[WARN]", "[ERRO]", "[FATL]"})
        EXPECT_EQ(capture.text().find(tag), std::string::npos) << capture.text();
    const PreferenceSnapshot settings = currentPreferences();
    ASSERT_FALSE(settings->custom_proxy_group.empty());
    ASSERT_FALSE(settings->rulesets.empty());

    std::vector<RulesetContent> rulesets;
    // Rule sets are fetched with the loaded settings' own load options before the profile is
    // built.
    refreshRulesets(settings->rulesets, rulesets, rulesetLoadSettings(*settings));
    std::vector<Proxy> nodes;
    // Both links are base64-encoded together, in the form of a subscription body.
    parseSubscriptionText(base64Encode(shadowsocksLink("hk.example.test", 8388, "Hong Kong 01") + "\n" +
                                       shadowsocksLink("jp.example.test", 8389, "Japan 01") + "\n"),
                          nodes);
    ASSERT_EQ(nodes.size(), 2u);
    WriterOptions options;
    options.clash_use_new_field_name = settings->clash_use_new_field_name;
    options.overwrite_original_rules = settings->overwrite_original_rules;
    // Without a managed prefix the rules are written inline, not as providers.
    const ClashRuleProviderWriter noRuleProviders = [](YAML::Node &, const std::vector<RulesetContent> &,
                                                       const std::string &, bool, bool,
                                                       bool) { ADD_FAILURE() << "rule providers were not asked for"; };
    // The base configuration is read from the path the settings name, relative to the root.
    const std::string profile = buildClashConfig(nodes, fileGet(settings->clash_rule_base), rulesets,
                                                 settings->custom_proxy_group, false, options, noRuleProviders);

    // Every group member and every rule's target must name a node, a group
    // or a built-in policy, or the client refuses the profile.
    const std::string check = "import sys, yaml\n"
                              "d = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                              "nodes = [p['name'] for p in d['proxies']]\n"
                              "groups = [g['name'] for g in d['proxy-groups']]\n"
                              "known = set(nodes) | set(groups) | {'DIRECT', 'REJECT'}\n"
                              "members = [m for g in d['proxy-groups'] for m in g['proxies'] if m not in known]\n"
                              "targets = set()\n"
                              "for rule in d['rules']:\n"
                              "    fields = [f for f in rule.split(',') if f != 'no-resolve']\n"
                              "    targets.add(fields[-1])\n"
                              "print(nodes, groups, members, sorted(targets - known), d['rules'][-1], d['mode'],\n"
                              "      len(d['rules']) > 30)\n";
    // The script needs Python with PyYAML. Dropping "no-resolve" before taking the last field
    // means the target is read correctly even from rules that end with that flag. The expected
    // line lists the two nodes, the six groups, no unknown members or targets, the final MATCH
    // rule, rule mode, and more than 30 rules.
    EXPECT_EQ(pythonOutput(check, profile),
              "['Hong Kong 01', 'Japan 01'] ['Proxy', 'Auto', 'Fallback', 'Media', 'Ads', 'Direct'] [] [] "
              "MATCH,Proxy rule True\n")
        << profile;
}

std::string describeRules(const std::vector<RegexRule> &rules)
{
    std::string text;
    for (const RegexRule &rule : rules)
        text += rule.match + "=>" + rule.replace + "=>" + rule.script + ";";
    return text;
}

std::string describeList(LineList list, const PreferenceSettings &s)
{
    std::string text;
    // Each list kind is flattened into its own text; a value not handled by any case falls through
    // to the empty text.
    switch (list) {
    case LineList::RenameRules:
        return describeRules(s.rename_node);
    case LineList::EmojiRules:
        return describeRules(s.emoji_rules);
    case LineList::StreamRules:
        return describeRules(s.stream_rule);
    case LineList::TimeRules:
        return describeRules(s.time_rule);
    case LineList::Rulesets:
        for (const RulesetConfig &r : s.rulesets)
            text += r.group + "," + r.url + "," + std::to_string(r.interval) + ";";
        return text;
    case LineList::ProxyGroups:
        for (const ProxyGroupSpec &g : s.custom_proxy_group)
            text += g.name + "," + std::to_string(static_cast<int>(g.type)) + "," + join(g.rule, "`") + "," +
                    join(g.use, "`") + "," + g.url + "," + std::to_string(g.interval) + "," +
                    std::to_string(g.timeout) + "," + std::to_string(g.tolerance) + ";";
        return text;
    case LineList::Tasks:
        for (const ScheduledTask &t : s.tasks)
            text += t.name + "`" + t.cronexp + "`" + t.path + "`" + std::to_string(t.timeout) + ";";
        return text;
    }
    return text;
}

// Every setting of a record as text, row by row of the settings table, then
// the settings outside it.
std::string describeSettings(const PreferenceSettings &s)
{
    std::string text;
    // Both tables are walked, so every setting row appears. std::visit formats each field by its
    // type; anything not matched earlier goes through std::to_string, so such a field must be
    // numeric.
    for (const std::vector<SettingRow> *table : {&settingsTable, &cacheSettingsTable}) {
        for (const SettingRow &row : *table) {
            text += std::string(row.section) + "." + row.key + ": ";
            std::visit(
                [&](auto field) {
                    using Field = decltype(field);
                    if constexpr (std::is_same_v<Field, LineList>) {
                        text += describeList(field, s);
                    } else if constexpr (std::is_same_v<Field, std::vector<std::string> PreferenceSettings::*>) {
                        text += join(s.*field, "`");
                    } else if constexpr (std::is_same_v<Field, TriState PreferenceSettings::*>) {
                        text += triStateText(s.*field);
                    } else if constexpr (std::is_same_v<Field, std::string PreferenceSettings::*>) {
                        text += s.*field;
                    } else {
                        text += std::to_string(s.*field);
                    }
                },
                row.field);
            text += "\n";
        }
    }
    // Settings outside the tables are appended by hand. A new setting outside the tables has to be
    // added here, or the three-form comparison will not cover it.
    text += "filter_script: " + s.filter_script +
            "\nenable_rule_generator: " + std::to_string(s.enable_rule_generator) +
            "\nserve_file_root: " + s.serve_file_root + "\nlog_level: " + std::to_string(s.log_level) +
            "\ntasks_active: " + std::to_string(s.tasks_active) + "\nsssub_rule_base: " + s.sssub_rule_base + "\n";
    for (const auto &[key, value] : s.template_globals)
        text += "global " + key + "=" + value + "\n";
    for (const auto &[uri, target] : s.uri_aliases)
        text += "alias " + uri + "=" + target + "\n";
    return text;
}

TEST_F(PreferenceExampleTest, TheThreeFormsLoadToTheSameRecord)
{
    std::vector<std::string> described;
    for (const char *file : {"pref.example.ini", "pref.example.yml", "pref.example.toml"}) {
        {
            // Each form loads into fresh preferences under the lock, as the fixture does.
            std::lock_guard<std::mutex> lock(prefLoadMutex);
            preferences = PreferenceSettings();
            preferences.pref_file = file;
        }
        CaptureStderr capture;
        loadPreferences();
        capture.restore();
        // Only a failure to load is checked here, not warnings.
        EXPECT_EQ(capture.text().find("Unable to load"), std::string::npos) << file << capture.text();
        PreferenceSettings loaded = *currentPreferences();
        // The TOML form writes the default format of every rule set, and gives
        // every group a timeout, which only the testing kinds use.
        if (std::string(file) == "pref.example.toml") {
            for (RulesetConfig &ruleset : loaded.rulesets) {
                // rfind with position 0 tests for the prefix, and the erase removes its six
                // characters.
                if (ruleset.url.rfind("surge:", 0) == 0)
                    ruleset.url.erase(0, 6);
            }
            for (ProxyGroupSpec &group : loaded.custom_proxy_group) {
                if (group.type == GroupKind::Select)
                    group.timeout = 0;
            }
        }
        described.push_back(describeSettings(loaded));
    }
    // This confirms that the emoji rule row is present, so the equality checks below compare real
    // content.
    EXPECT_NE(described[0].find("emojis.rule: "), std::string::npos);
    // The YAML and TOML forms are each compared against the INI form's description.
    EXPECT_EQ(described[1], described[0]);
    EXPECT_EQ(described[2], described[0]);
}

} // namespace
