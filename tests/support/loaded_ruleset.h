// A loaded rule set whose text is already there, as refreshRulesets leaves
// it once its fetch is done, for the tests of the rule writers.
#pragma once

#include "generator/rules/ruleset.h"

#include <future>
#include <string>

inline RulesetContent loadedRuleset(const std::string &group, const std::string &text,
                                    RulesetFormat format = RulesetFormat::Surge,
                                    const std::string &fetchPath = "rules.list")
{
    RulesetContent content;
    content.group = group;
    content.fetch_path = fetchPath;
    content.format = format;
    std::promise<std::string> promise;
    promise.set_value(text);
    content.text = promise.get_future().share();
    return content;
}

// An inline rule as refreshRulesets loads it: "[]" + rule, no fetch path.
inline RulesetContent inlineRule(const std::string &group, const std::string &rule)
{
    return loadedRuleset(group, "[]" + rule, RulesetFormat::Surge, "");
}
