// The Clash rule providers with, in script mode, the rule script: the
// providers come from generator/clash/clash_rule_providers.h, and the script
// is rendered here from three fixed templates with the template engine. The
// Clash writer gets writeClashRuleProviders from the service, since the
// engine lives above the writers. Safe for concurrent use on different
// documents; waits on the rule-set texts it reads.
#pragma once

#include "generator/clash/clash_rule_providers.h"
#include "generator/rules/ruleset.h"

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

// The rule script and the two templates it includes ("group_template" per
// provider, "keyword_template" for a provider with keywords).
extern const std::string clashScriptTemplate;
extern const std::string clashGroupTemplate;
extern const std::string clashKeywordTemplate;

// The text escaped so that a Starlark (or Python) string literal in either
// quote holding it reads back as exactly the text: backslash, both quotes,
// line feed, carriage return and tab become "\\", "\"", "\'", "\n", "\r",
// "\t", every other byte below 0x20 and 0x7F becomes "\xNN" (two lower-case
// hex digits), all other bytes stay. Pure: safe for concurrent use.
std::string starlarkStringText(const std::string &text);

// The script for the facts of the providers, rendered with the engine's
// default settings (no block trimming): per provider the tests of its
// classical, or domain, keyword and IP entries, then the GeoIP table, then
// the match group. Every text of the facts goes into the script only inside
// string literals, through starlarkStringText, so no name, group or keyword
// can end its literal or its line. Throws TemplateError when it cannot be
// rendered.
std::string renderClashScript(const ClashScriptFacts &facts);

// Adds the providers and the rules that use them (writeClashProviderEntries)
// to document; in script mode, stores the script as the text "code" in the
// map "script" (created when missing, other keys kept) and leaves "rules"
// alone. Returns 0, or -1 when the script cannot be rendered or stored: logs
// "Error when rendering: " + the reason at level 1, and the document holds
// the providers without "code". Throws what writeClashProviderEntries
// throws.
int writeClashRuleProviders(YAML::Node &document, const std::vector<RulesetContent> &rulesets,
                            std::string managed_prefix, bool script_mode, bool overwrite_original_rules, bool classic);
