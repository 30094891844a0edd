// The YAML forms of the configuration lists (proxy groups, rule sets, match
// rules, emoji rules) flattened into the text lines that the line
// converters read, so the YAML preference file and the YAML external
// configuration build their records the same way as the INI forms. The
// callers expand "!!import:" lines afterwards, with the access each allows.
// Every entry is a map whose members are read as text (absent or null: the
// empty text). Raise YAML::Exception for a node that is not a sequence, an
// entry that is not a map, or a member that is a sequence or map where text
// is expected. The small readers above the flattening functions serve both
// YAML forms too. Pure functions: safe for concurrent use.
#pragma once

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

// The test URL of a testing group entry that names none.
extern const std::string defaultGroupTestUrl;

// Whether node holds a value: present and not null.
bool isYamlGiven(const YAML::Node &node);

// map's member key when map holds it (null included), else its member
// fallback: the newer name of an item first, then the older one.
YAML::Node yamlMemberOf(const YAML::Node &map, const char *key, const char *fallback);

// Whether node is a sequence, and how many entries it has; false and 0 for
// a member that is missing (yaml-cpp raises when asked anything else about
// one).
bool isYamlSequence(const YAML::Node &node);
size_t yamlEntryCount(const YAML::Node &node);

// The text of map's member key: empty when absent or null; raises for a
// sequence or map.
std::string yamlText(const YAML::Node &map, const std::string &key);

// The texts of a sequence's items; empty for any other node. Raises for an
// item that is a sequence or map.
std::vector<std::string> yamlTexts(const YAML::Node &node);

// Group entries: "import" gives "!!import:" + its text; otherwise name, type
// and the "rule" items, then for any type but "select", "relay" and "ssid"
// the "url" (defaultGroupTestUrl when absent or null) and
// "interval,timeout,tolerance" ("interval" "300" when absent or null), all
// joined with backquotes. An entry with no rule item (fewer than two for
// "ssid") gives no line.
void flattenYAMLGroups(const YAML::Node &sequence, std::vector<std::string> &lines);

// Rule-set entries: "import"; else "ruleset" as group "," ruleset
// ["," interval]; else "rule" as group ",[]" rule; else no line.
void flattenYAMLRulesets(const YAML::Node &sequence, std::vector<std::string> &lines);

// Match-rule entries: "script" as "script:" + it; else "import"; else match,
// delimiter, replace when both are given; else no line.
void flattenYAMLMatchRules(const YAML::Node &sequence, const std::string &delimiter, std::vector<std::string> &lines);

// Emoji entries: as match rules with "emoji" for "replace" and "," between.
void flattenYAMLEmojiRules(const YAML::Node &sequence, std::vector<std::string> &lines);
