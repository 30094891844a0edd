/*
 * Defines the url prefix table that rulesetLocation scans in key order to pick a rule set's text
 * format.
 */
#include "generator/rules/ruleset.h"

const std::map<std::string, RulesetFormat> rulesetPrefixMap = {
    {"clash-classic:", RulesetFormat::ClashClassic},
    {"clash-domain:", RulesetFormat::ClashDomain},
    {"clash-ipcidr:", RulesetFormat::ClashIpcidr},
    {"quanx:", RulesetFormat::Quanx},
    {"surge:", RulesetFormat::Surge},
};
