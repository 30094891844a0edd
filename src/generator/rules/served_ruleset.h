// Rule sets as the service's "/getruleset" endpoint serves them: the rules
// of one or more loaded rule sets converted into the rule-list syntax of one
// client, which the profiles the service writes point at. Runs on the
// request's thread; waits on the rule-set texts.
#pragma once

#include "generator/rules/ruleset.h"

#include <cstdint>
#include <string>
#include <vector>

// The output syntaxes, by the numbers the writers put into their links.
enum class ServedRulesetType : int32_t
{
    SurgeList = 1,     // Surge 3 and later, Loon: the lines Surge admits
    QuantumultX = 2,   // filter lines bound to a group
    ClashDomain = 3,   // "payload:" of "'+.suffix'" and "'domain'" items
    ClashIpcidr = 4,   // "payload:" of "'range'" items
    DomainList = 5,    // bare domains, one per line
    ClashClassical = 6 // "payload:" of the Clash rules themselves
};

// True for the numbers 1 to 6.
bool isServedRulesetType(int32_t type);

// Converts the rule sets, in order, into output; returns false (output then
// holds no rule) when every rule-set text is empty.
// - Each text is normalised (normalizeRuleset with its format) and read on
//   its own, split at LF, or at CR when it holds none, so the last line of
//   one rule set never runs into the first of the next.
// - An inline rule ("[]" + rule, empty fetch_path) is one line: its rule,
//   FINAL read as MATCH for the Clash types and MATCH as FINAL for types 1
//   and 2, as the profiles write it.
// - A "//" comment is cut by the writers' rule (cutRuleComment), so the
//   "//" of a URL-REGEX pattern stays.
// - Types 3 and 5 keep DOMAIN-SUFFIX and DOMAIN lines, type 4 IP-CIDR and
//   IP-CIDR6 lines, and write the value (the second field; "+." before it
//   for a suffix in type 3). Types 1, 2 and 6 keep the lines that begin
//   with a keyword of surge3RuleTypes, quantumultRuleTypes and
//   clashRuleTypes: type 6 writes "  - " and the line as the Clash rules
//   block does (yamlSequenceItemText: plain when it reads back unchanged,
//   else double-quoted), type 2 the line with IP-CIDR6 written IP6-CIDR and
//   the group appended (appendRuleGroup for the Quantumult clients).
// - Types 3 and 4 write each value single-quoted (yamlSingleQuotedText), so
//   every YAML reader gets the value back as it was; the Clash types leave
//   out a line that is not strict UTF-8.
// - Types 3, 4 and 6 begin with "payload:\n" and, when no line stays, end
//   in a placeholder item (without a line feed).
// REQUIRES: isServedRulesetType(type). Throws what a rule-set future holds.
bool writeServedRuleset(const std::vector<RulesetContent> &rulesets, ServedRulesetType type, const std::string &group,
                        std::string &output);
