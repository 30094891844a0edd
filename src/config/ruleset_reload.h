// Reloading the configured rule sets of the settings record, for start-up,
// the preference loader and the rule-set refresh.
#pragma once

#include "config/settings.h"
#include "generator/rules/ruleset_loading.h"

// The rule-set loading settings of a settings record.
RulesetLoadSettings rulesetLoadSettings(const PreferenceSettings &settings);

// Reloads the configured rule sets into the settings record and publishes
// it: refreshRulesets(preferences.rulesets, preferences.loaded_rulesets,
// rulesetLoadSettings(preferences)), then publishPreferences(). Requests read
// the loaded rule sets from the record they took (currentPreferences()) and
// copy them from there, so a reload never changes a list that a request is
// reading.
// REQUIRES: prefLoadMutex held by the caller, or no other thread changing
// `preferences` (start-up).
void reloadConfiguredRulesets();
