/*
 * Flattens YAML sequences of maps into the text lines that the line converters read. Each public
 * flatten function hands flattenEntries a lambda that turns one map into a line. flattenEntries
 * checks the shape of the sequence and of each entry, drops empty lines and appends to the
 * caller's vector, so lines already in it are kept. Import entries become importMarker-prefixed
 * lines left for the caller to expand.
 */
#include "config/yaml_lines.h"

#include "common/string_utils.h"
#include "config/import_expansion.h"

namespace {

void requireSequence(const YAML::Node &node)
{
    // An absent node has no mark, so null_mark gives the error position instead of asking the node
    // for one.
    if (!isYamlSequence(node))
        throw YAML::BadConversion(node.IsDefined() ? node.Mark() : YAML::Mark::null_mark());
}

void requireMap(const YAML::Node &node)
{
    if (!node.IsDefined() || !node.IsMap())
        throw YAML::BadConversion(node.IsDefined() ? node.Mark() : YAML::Mark::null_mark());
}

std::string textOr(const YAML::Node &map, const std::string &key, const std::string &fallback)
{
    // Indexing a const node does not insert the key; a missing key yields an undefined node, which
    // isYamlGiven rejects.
    const YAML::Node member = map[key];
    return isYamlGiven(member) ? member.as<std::string>() : fallback;
}

std::string groupLine(const YAML::Node &entry)
{
    const std::string type = yamlText(entry, "type");
    std::vector<std::string> fields = {yamlText(entry, "name"), type};
    const std::vector<std::string> rules = yamlTexts(entry["rule"]);
    fields.insert(fields.end(), rules.begin(), rules.end());
    // ssid needs two rule items and every other type one. yamlTexts has already run, so an item
    // that is a sequence or map has raised before this count.
    const size_t needed = type == "ssid" ? 2 : 1;
    if (rules.size() < needed)
        return std::string();
    // Every type other than these three, unknown ones included, gets the url and timing fields.
    if (type != "select" && type != "relay" && type != "ssid") {
        fields.push_back(textOr(entry, "url", defaultGroupTestUrl));
        // Example: name P, type url-test, rule [".*"], no url or interval, timeout 5 and no
        // tolerance give "P`url-test`.*`" + defaultGroupTestUrl + "`300,5,"; the absent tolerance
        // leaves a trailing comma.
        fields.push_back(textOr(entry, "interval", "300") + "," + yamlText(entry, "timeout") + "," +
                         yamlText(entry, "tolerance"));
    }
    return join(fields, "`");
}

std::string rulesetLine(const YAML::Node &entry)
{
    const std::string group = yamlText(entry, "group");
    const std::string ruleset = yamlText(entry, "ruleset");
    if (!ruleset.empty()) {
        const std::string interval = yamlText(entry, "interval");
        // Example: group G, ruleset r and interval 60 give "G,r,60"; without an interval, "G,r".
        return group + "," + ruleset + (interval.empty() ? "" : "," + interval);
    }
    const std::string rule = yamlText(entry, "rule");
    // Example: group G with rule FINAL gives "G,[]FINAL"; an entry with neither ruleset nor rule
    // is dropped.
    return rule.empty() ? std::string() : group + ",[]" + rule;
}

// An entry's "script" or "import" line, else the empty text.
std::string scriptOrImportLine(const YAML::Node &entry)
{
    const std::string script = yamlText(entry, "script");
    // script is checked before import, so an entry holding both yields only the script line.
    if (!script.empty())
        return "script:" + script;
    const std::string import = yamlText(entry, "import");
    return import.empty() ? std::string() : importMarker + import;
}

std::string matchLine(const YAML::Node &entry, const std::string &replaceKey, const std::string &delimiter)
{
    const std::string special = scriptOrImportLine(entry);
    if (!special.empty())
        return special;
    const std::string match = yamlText(entry, "match");
    const std::string replace = yamlText(entry, replaceKey);
    // Either part empty drops the entry, so a match with no replacement gives no line and raises
    // nothing.
    return match.empty() || replace.empty() ? std::string() : match + delimiter + replace;
}

// Appends the non-empty line that lineOf makes of each entry.
template <typename LineOf>
void flattenEntries(const YAML::Node &sequence, std::vector<std::string> &lines, LineOf lineOf)
{
    // The sequence check comes first, so a bad sequence raises before anything is appended; a bad
    // entry raises after the lines of earlier entries are already in lines.
    requireSequence(sequence);
    for (const YAML::Node &entry : sequence) {
        requireMap(entry);
        std::string line = lineOf(entry);
        if (!line.empty())
            lines.push_back(std::move(line));
    }
}

} // namespace

const std::string defaultGroupTestUrl = "http://www.gstatic.com/generate_204";

std::string yamlText(const YAML::Node &map, const std::string &key)
{
    return textOr(map, key, std::string());
}

bool isYamlGiven(const YAML::Node &node)
{
    return node.IsDefined() && !node.IsNull();
}

YAML::Node yamlMemberOf(const YAML::Node &map, const char *key, const char *fallback)
{
    // The fallback member is returned even when it is absent too, which gives an undefined node
    // that callers have to check.
    return map[key].IsDefined() ? map[key] : map[fallback];
}

bool isYamlSequence(const YAML::Node &node)
{
    return node.IsDefined() && node.IsSequence();
}

size_t yamlEntryCount(const YAML::Node &node)
{
    return node.IsDefined() ? node.size() : 0;
}

std::vector<std::string> yamlTexts(const YAML::Node &node)
{
    std::vector<std::string> texts;
    if (!isYamlSequence(node))
        return texts;
    for (const YAML::Node &item : node)
        texts.push_back(item.as<std::string>());
    return texts;
}

void flattenYAMLGroups(const YAML::Node &sequence, std::vector<std::string> &lines)
{
    flattenEntries(sequence, lines, [](const YAML::Node &entry) {
        // An entry with "import" gives only the import line; its other members are not read.
        const std::string import = yamlText(entry, "import");
        return import.empty() ? groupLine(entry) : importMarker + import;
    });
}

void flattenYAMLRulesets(const YAML::Node &sequence, std::vector<std::string> &lines)
{
    flattenEntries(sequence, lines, [](const YAML::Node &entry) {
        // As with groups, an import entry's other members are ignored.
        const std::string import = yamlText(entry, "import");
        return import.empty() ? rulesetLine(entry) : importMarker + import;
    });
}

void flattenYAMLMatchRules(const YAML::Node &sequence, const std::string &delimiter, std::vector<std::string> &lines)
{
    // Capturing delimiter by reference is enough because flattenEntries calls the lambda only
    // before it returns.
    flattenEntries(sequence, lines, [&](const YAML::Node &entry) { return matchLine(entry, "replace", delimiter); });
}

void flattenYAMLEmojiRules(const YAML::Node &sequence, std::vector<std::string> &lines)
{
    flattenEntries(sequence, lines, [](const YAML::Node &entry) { return matchLine(entry, "emoji", ","); });
}
