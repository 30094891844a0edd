// Rule-set texts before they become client rules: normalizeRuleset brings
// every format into Surge rule lines, and the rule writers then keep the lines
// whose keyword their client understands and put the group in place. Pure
// functions and constant lists: safe for concurrent use.
#pragma once

#include "generator/rules/ruleset.h"

#include <string>
#include <vector>

// Rule keywords by client, in their fixed order.
extern const std::vector<std::string> clashRuleTypes;      // 12, Clash
extern const std::vector<std::string> surge2RuleTypes;     // 15, Surge 2, Mellow, Loon
extern const std::vector<std::string> surge3RuleTypes;     // 18, Surge 3 and later
extern const std::vector<std::string> quantumultRuleTypes; // 12, Quantumult and Quantumult X
extern const std::vector<std::string> surfboardRuleTypes;  // 13, Surfboard

// The rule-set text in Surge line form:
// - Surge: the text unchanged;
// - a payload document (a line "payload:"): the list items as bare values,
//   one per line after an empty first line; ClashClassic keeps them as they
//   are, the other formats turn each into a rule: a range into IP-CIDR or
//   IP-CIDR6, ".x" and "+.x" into DOMAIN-SUFFIX (DOMAIN-KEYWORD when ".*"
//   ends it), anything else into DOMAIN; "//" comments are cut
//   (cutRuleComment), lines that are empty, white space only, or begin
//   with "#" or ";" come out empty or unchanged. Every output line ends with "\n";
// - any other text of a non-Surge format: read as a Quantumult X filter list
//   (host keywords become DOMAIN ones, ip6-cidr IP-CIDR6, the policy field is
//   dropped, ",no-resolve" stays).
std::string normalizeRuleset(const std::string &text, RulesetFormat format);

// The keyword test of the rule writers: the line begins with one of the
// keywords (a plain prefix test, so DOMAIN-SET passes through DOMAIN).
bool beginsWithRuleType(const std::string &line, const std::vector<std::string> &types);

// At least three commas in the text.
bool hasThreeCommas(const std::string &text);

// The rule writers' reorder, the replacement of "^(.*?,.*?)(,.*)(,.*)$" by
// "$1$3$2" on every line: a line with three commas or more gets its last
// field moved in front of the fields after its second one, so
// "IP-CIDR,10.0.0.0/8,no-resolve,DIRECT" becomes
// "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve". Other lines stay as they are.
std::string reorderRuleFields(const std::string &rule);

// Appends "," + group to the rule and puts the group where the client wants
// it, when the rule then holds three commas or more. The Quantumult clients
// (quantumultPair) keep only a ",no-resolve" after it and drop any other
// fields between the value and the group; the others move the group in
// front of the options (reorderRuleFields), except in the logical AND, OR
// and NOT rules, whose own commas are not fields.
void appendRuleGroup(std::string &rule, const std::string &group, bool quantumultPair);

// The rule line up to a "//" comment, without the white space before it. A
// "//" starts a comment at the start of the line or after a blank or a tab,
// so "URL-REGEX,^https?://a.test" keeps its "//". Every writer of rule lines
// cuts comments this way.
std::string cutRuleComment(const std::string &line);
