// The shipped pref.example.ini with the shipped base configurations and rule
// sets, as a newcomer's service starts with them.
#include "common/base64.h"
#include "common/file.h"
#include "config/preference_loader.h"
#include "config/ruleset_reload.h"
#include "generator/clash/clash_writer.h"
#include "parser/link_dispatch.h"
#include "support/capture_stderr.h"
#include "support/python_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs in the repository's root, where the example and its files live, and
// puts the process's record back afterwards.
class PreferenceExampleTest : public testing::Test
{
  protected:
    PreferenceExampleTest()
    {
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        saved_ = copyPreferences();
        preferences = PreferenceSettings();
        preferences.pref_file = "pref.example.ini";
    }
    ~PreferenceExampleTest() override
    {
        std::lock_guard<std::mutex> lock(prefLoadMutex);
        preferences = saved_;
        publishPreferences();
    }

    ScopedWorkingDirectory atRoot{".."};

  private:
    PreferenceSettings saved_;
};

std::string shadowsocksLink(const std::string &host, int port, const std::string &remark)
{
    return "ss://" + base64Encode("aes-256-gcm:secret") + "@" + host + ":" + std::to_string(port) + "#" + remark;
}

TEST_F(PreferenceExampleTest, LoadsWithoutAWarningAndGivesAUsefulClashProfile)
{
    CaptureStderr capture;
    loadPreferences();
    capture.restore();
    for (const char *tag : {"[WARN]", "[ERRO]", "[FATL]"})
        EXPECT_EQ(capture.text().find(tag), std::string::npos) << capture.text();
    const PreferenceSnapshot settings = currentPreferences();
    ASSERT_FALSE(settings->custom_proxy_group.empty());
    ASSERT_FALSE(settings->rulesets.empty());

    std::vector<RulesetContent> rulesets;
    refreshRulesets(settings->rulesets, rulesets, rulesetLoadSettings(*settings));
    std::vector<Proxy> nodes;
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
    EXPECT_EQ(pythonOutput(check, profile),
              "['Hong Kong 01', 'Japan 01'] ['Proxy', 'Auto', 'Fallback', 'Media', 'Ads', 'Direct'] [] [] "
              "MATCH,Proxy rule True\n")
        << profile;
}

} // namespace
