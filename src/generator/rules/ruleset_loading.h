// Loading rule sets: each configured rule set (RulesetConfig) becomes a
// loaded one (RulesetContent) whose text arrives as a shared future, fetched
// on a thread of its own. The rule writers and the rule-set endpoint wait on
// the futures when they need the texts.
#pragma once

#include "generator/rules/ruleset.h"

#include <cstdint>
#include <string>
#include <vector>

// The settings loading reads; its caller copies them from the settings record
// it holds. The defaults are the settings record's.
struct RulesetLoadSettings
{
    // The proxy setting for rule-set downloads, before resolveProxySetting.
    std::string proxy_ruleset;
    // Cache age of downloaded rule sets in seconds.
    int32_t cache_ruleset = 21600;
    // Return without waiting for the texts.
    bool async_fetch_ruleset = false;
    // Downloads connect to public addresses only (rule sets a stranger
    // named; see FetchOptions).
    bool public_addresses_only = false;
};

// The location a rule set's url names: the url without the first prefix of
// rulesetPrefixMap (in key order, case-sensitive) it begins with; format
// becomes that prefix's format, or Surge without one.
std::string rulesetLocation(const std::string &url, RulesetFormat &format);

// Whether the configuration is an inline rule (its url holds "[]"), which
// reads nothing.
bool isInlineRuleset(const RulesetConfig &config);

// Replaces loaded with one loaded rule set per configuration, in order:
// - a url holding "[]" anywhere is an inline rule: empty fetch_path and
//   configured_url, format Surge, interval 0, and the text is the url from
//   its first "[]" on; logs "Adding rule '<rule>,<group>'." at level 3;
// - any other url loses the first prefix of rulesetPrefixMap (in key order,
//   case-sensitive) it begins with, which gives the format (Surge without
//   one); the rest is fetched with fetchFileAsync through the settings'
//   proxy_ruleset (resolved), with cache_ruleset as the cache age, waiting
//   for the text unless async_fetch_ruleset is set; logs "Updating ruleset
//   url '<path>' with group '<group>'." at level 3.
// A failed fetch gives the empty text; an exception of a fetch is stored in
// its future. The new list is built aside and then swapped into loaded, so
// loaded is never seen half-built; its old records are released after the
// swap (their futures live on in copies held elsewhere).
// REQUIRES: no other thread reads or writes loaded during the call; for the
// process-wide list use reloadConfiguredRulesets (config/ruleset_reload.h).
void refreshRulesets(const std::vector<RulesetConfig> &configs, std::vector<RulesetContent> &loaded,
                     const RulesetLoadSettings &settings);
