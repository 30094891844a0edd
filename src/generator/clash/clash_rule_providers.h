// The rule providers of a Clash profile: instead of listing every rule, the
// profile names rule sets the client downloads itself ("rule-providers"),
// each pointing back at the service's "/getruleset" endpoint (or, for a rule
// set already in a Clash format, at its own location), and either a "rules"
// list that uses them or, in script mode, the facts the rule script is
// written from (template/clash_script.h writes the script). Runs on the
// request's thread; waits on the rule-set texts it reads.
#pragma once

#include "generator/rules/ruleset.h"

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

// One provider as the rule script tests it.
struct ClashScriptRule
{
    std::string name;
    std::string group;
    // The rule set's DOMAIN-KEYWORD values, in order, as the rule set holds
    // them (the script writer escapes them).
    std::vector<std::string> keywords;
    bool has_domain = false;
    bool has_ipcidr = false;
    // A ClashDomain or ClashIpcidr rule set, whose one entry keeps the plain
    // name.
    bool original = false;
};

// An inline GEOIP rule in script mode: the country code and its group.
struct ClashGeoipRoute
{
    std::string code;
    std::string group;
};

// What script mode gathers besides the providers. Every text is as the
// configuration or rule set gave it: hostile, escaped where it is written.
struct ClashScriptFacts
{
    std::vector<ClashScriptRule> rules;
    // One route per inline GEOIP rule with a code, in order.
    std::vector<ClashGeoipRoute> geoips;
    // The group of the last inline MATCH or FINAL rule; may be empty.
    std::string match_group;
};

// The file name of path without its extension: the text after the last "/"
// (or, when there is none, after the last backslash), without the text from
// its last "." on. "rules/lan.list" gives "lan", "a.b/c" gives "c", "" "".
std::string fileBaseName(const std::string &path);

// True when the rule set is in a Surge or Quantumult X format and would get
// providers (a regular file inside the working directory, or an "http://",
// "https://" or "data:" link): its providers must point at the service's
// "/getruleset", which needs a managed prefix, since Clash cannot read those
// formats from their own location.
bool needsGetrulesetLink(const RulesetContent &ruleset);

// Adds, for the rule sets in order, the entries under "rule-providers" of
// document (an existing map is extended; an entry of an existing name is
// overwritten key by key; a value that is no map is replaced by the new
// entries) and returns the facts of script mode:
// - an inline rule makes no provider; without script mode it becomes a rule
//   (FINAL read as MATCH, the group moved in front of its options); in
//   script mode MATCH / FINAL set the match group, GEOIP adds to geoips,
//   and others are dropped;
// - a Clash-format rule set gets one entry linked to its own location;
// - a Surge or Quantumult X rule set (needsGetrulesetLink) gets "/getruleset"
//   links under managedPrefix: with classic one classical entry (type 6),
//   otherwise its text is scanned for DOMAIN / DOMAIN-SUFFIX (a domain
//   entry, type 3) and IP-CIDR / IP-CIDR6 lines (an IP entry, type 4), a
//   classical entry when it has neither, and its DOMAIN-KEYWORD lines
//   become rules (script mode: keywords of the provider). With an empty
//   managedPrefix such a rule set is left out; a caller in script mode
//   refuses the request before (needsGetrulesetLink). An empty text logs
//   "Failed to fetch ruleset or ruleset is empty: '<path>'!" at level 2 and
//   the rule set is left out;
// - provider names are fileBaseName of the path ("ruleset" when that is
//   empty, as for a path ending in "/"), made unique with "_2", "_3", ...
// Without script mode "rules" becomes the generated rules, after the
// document's own unless overwriteOriginalRules; in script mode "rules" stays.
// The document's own rules are baseRuleTexts of its "rules". A rule that is
// not valid UTF-8 is left out of "rules", and such a keyword out of the
// facts: no reader would take the profile. Throws what a rule-set future
// holds.
ClashScriptFacts writeClashProviderEntries(YAML::Node &document, const std::vector<RulesetContent> &rulesets,
                                           const std::string &managedPrefix, bool scriptMode,
                                           bool overwriteOriginalRules, bool classic);
