// The rules of INI-style profiles (Surge 2 to 4, Surfboard, Loon, Quantumult,
// Quantumult X, Mellow): every loaded rule set becomes rule lines in the
// client's syntax, bound to its group, or, where the client fetches rule sets
// itself, one line pointing at the rule set or at the service's "/getruleset"
// endpoint. Runs on the request's thread; waits on the rule-set texts.
#pragma once

#include "common/ini_document.h"
#include "generator/rules/ruleset.h"

#include <cstdint>
#include <string>
#include <vector>

// The client codes of appendIniRules; Surge passes its version (2, 3, 4 or any
// other; 3 and above is Surge 3 and later, the rest Surge 2).
constexpr int32_t iniClientMellow = 0;
constexpr int32_t iniClientQuantumultX = -1;
constexpr int32_t iniClientQuantumult = -2;
constexpr int32_t iniClientSurfboard = -3;
constexpr int32_t iniClientLoon = -4;

// Adds the rules of the rule sets, in order, to document:
// - the rule section ("RoutingRule" for Mellow, "filter_local" for Quantumult
//   X, "TCP" for Quantumult, "Rule" for the others) becomes current and, with
//   overwriteOriginalRules, is emptied, as are "filter_remote" (Quantumult X)
//   and "Remote Rule" (Loon);
// - an inline rule ("[]" + rule) becomes rule + "," + group, MATCH read as
//   FINAL, the group moved in front of the options (for the Quantumult pair
//   only in front of ",no-resolve"; other middle fields are dropped);
// - a rule-set link or local file becomes a "RULE-SET," line (Surge 3 and
//   later), a "filter_remote" line (Quantumult X) or a "Remote Rule" line
//   (Loon) where the client can fetch it, pointing at the link itself or at
//   managedPrefix + "/getruleset?type=1|2&url=..." (only when managedPrefix
//   is not empty); otherwise its text is normalised and every rule line the
//   client's keyword list admits is written with the group. A path that is
//   neither a file nor a link is dropped;
// - the rule-section lines go after the section's existing lines.
// An empty rule-set text, and an entry without path whose text is not an
// inline rule (a url that was a format prefix alone), log "Failed to fetch
// ruleset or ruleset is empty: '<fetch_path>'!" at level 2 and add nothing.
// When maxAllowedRules is not 0, writing stops once more than that many
// rule-section lines were collected ("RULE-SET," and remote lines do not
// count). Throws what a rule-set future holds.
void appendIniRules(IniDocument &document, const std::vector<RulesetContent> &rulesets, int32_t clientCode,
                    bool overwriteOriginalRules, const std::string &managedPrefix, uint32_t maxAllowedRules);
