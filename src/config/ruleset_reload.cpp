/*
 * Copies the three rule-set loading options out of a settings record, and reloads the working
 * record's configured rule sets before publishing it.
 */
#include "config/ruleset_reload.h"

RulesetLoadSettings rulesetLoadSettings(const PreferenceSettings &settings)
{
    RulesetLoadSettings load;
    load.proxy_ruleset = settings.proxy_ruleset;
    load.cache_ruleset = settings.cache_ruleset;
    load.async_fetch_ruleset = settings.async_fetch_ruleset;
    return load;
}

void reloadConfiguredRulesets()
{
    refreshRulesets(preferences.rulesets, preferences.loaded_rulesets, rulesetLoadSettings(preferences));
    publishPreferences();
}
