/*
 * Checks that reloading the configured rule sets publishes a new settings record rather than
 * changing the old one. The fixture gives each test an empty working directory that holds one
 * local rule list. The test swaps the rule-set configuration while holding prefLoadMutex, then
 * compares a snapshot taken before a reload with one taken after it.
 */
#include "config/ruleset_reload.h"

#include "common/file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

namespace {

// The rule set is read from the working directory and cached below it, so
// the test runs in a fresh one.
class RulesetReload : public testing::Test
{
  protected:
    // The constructor body runs after dir and inDir are built, so the relative paths below land in
    // the temporary directory.
    RulesetReload()
    {
        mkdir("rules", 0775);
        fileWrite("rules/local.list", "DOMAIN,local.test\n", true);
    }

    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};
};

TEST_F(RulesetReload, ReloadPublishesANewSettingsRecord)
{
    // The lock is held for the whole test, so each reloadConfiguredRulesets call runs with
    // prefLoadMutex held, as the restore step does too.
    std::lock_guard<std::mutex> lock(prefLoadMutex);
    const std::vector<RulesetConfig> savedConfigs = preferences.rulesets;
    preferences.rulesets = {{"Local", "rules/local.list", 86400}};
    reloadConfiguredRulesets();
    const PreferenceSnapshot first = currentPreferences();
    ASSERT_EQ(first->loaded_rulesets.size(), 1u);

    // "[]FINAL" is inline rule text rather than a path, and it comes through as the text of the
    // first loaded entry.
    preferences.rulesets = {{"Proxy", "[]FINAL", 86400}, {"Local", "rules/local.list", 86400}};
    reloadConfiguredRulesets();
    const PreferenceSnapshot second = currentPreferences();
    // first was taken before the second reload, so it must still point at the one-entry record.
    EXPECT_EQ(first->loaded_rulesets.size(), 1u) << "a record taken earlier keeps its list";
    EXPECT_EQ(first->loaded_rulesets[0].text.get(), "DOMAIN,local.test\n");
    ASSERT_EQ(second->loaded_rulesets.size(), 2u);
    EXPECT_EQ(second->loaded_rulesets[0].text.get(), "[]FINAL");

    preferences.rulesets = savedConfigs;
    reloadConfiguredRulesets();
}

} // namespace
