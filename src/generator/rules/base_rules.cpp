/*
 * Copies the scalar items of a YAML sequence into a list of texts and skips every item that is not
 * a scalar.
 */
#include "generator/rules/base_rules.h"

std::vector<std::string> baseRuleTexts(const YAML::Node &list)
{
    std::vector<std::string> rules;
    if (!list || !list.IsSequence())
        return rules;
    rules.reserve(list.size());
    for (const YAML::Node &item : list) {
        if (item.IsScalar())
            rules.push_back(item.Scalar());
    }
    return rules;
}
