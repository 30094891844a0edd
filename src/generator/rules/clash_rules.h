// The rules block of a Clash profile, written as text of its own: the Clash
// writer emits the YAML document and appends this text, so the rules always
// come last and keep one fixed layout whatever the emitter does elsewhere.
// Runs on the request's thread; waits on the rule-set texts.
#pragma once

#include "generator/rules/ruleset.h"

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>
#include <vector>

// Returns "\n" + key + ":\n" and then " - " + rule + "\n" per rule, where key
// is "rules" with newFieldNames and "Rule" without:
// - first, unless overwriteOriginalRules, the base's own rules under that
//   key (baseRuleTexts: only its text items count);
// - then the generated rules (forEachGeneratedRule with clashRuleTypes, an
//   inline rule told by its "[]"; a leading FINAL of an inline rule becomes
//   MATCH). Each generated rule gets the rule set's group as
//   appendRuleGroup puts it (ruleset_text.h), logical rules left as they are.
// A rule that would not read back unchanged as a plain YAML scalar is written
// in double quotes; a rule that is not valid UTF-8 is left out, since no
// reader would take the profile. An empty rule-set text logs as
// forEachGeneratedRule says and adds nothing. When maxAllowedRules is not 0, generation stops
// once more than that many rules were generated (so at most
// maxAllowedRules + 1; the base's rules do not count).
// On return a map base no longer holds the key. Throws what a rule-set
// future holds.
std::string buildClashRulesText(YAML::Node &base, const std::vector<RulesetContent> &rulesets,
                                bool overwriteOriginalRules, bool newFieldNames, uint32_t maxAllowedRules);
