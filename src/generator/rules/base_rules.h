// The rules a Clash base configuration holds itself, read the same way by
// every writer that keeps them in front of the generated ones. The base is
// hostile: its rules list may hold anything. Pure function: safe for
// concurrent use on a tree no other thread changes.
#pragma once

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

// The text items of list, in order. A missing, null or non-list node gives
// none, and items that are not texts (null, lists, maps) are left out.
// Never throws for what the node holds.
std::vector<std::string> baseRuleTexts(const YAML::Node &list);
