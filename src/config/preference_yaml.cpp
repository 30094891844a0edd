/*
 * Reads a YAML preference document into a PreferenceRead by walking the shared settings table one
 * section at a time. parseYAMLPreferences visits the top-level maps in a fixed order. readRows
 * picks the table rows whose section text matches, and readRow writes each row's field through its
 * member pointer according to the row's kind. Line-list rows are first turned into INI-style lines
 * by flattenedLines and then handed to applyLineList, which converts and stores them. The named
 * cases (filter switch, rule generator switch, log level, cache switch) run beside the rows, in
 * the order their dependencies need.
 */
#include "config/preference_yaml.h"

#include "common/string_utils.h"
#include "common/tri_state.h"
#include "config/import_expansion.h"
#include "config/yaml_lines.h"

#include <cstring>

namespace {

using P = PreferenceSettings;

// The value of a row, under the key this form gives it where that differs
// from the INI name.
YAML::Node rowValue(const YAML::Node &section, const SettingRow &row)
{
    // Only Lines rows are keyed differently here: emoji rules sit under "rules" instead of "rule",
    // and rule sets are taken from "rulesets" or "surge_ruleset" through yamlMemberOf.
    if (row.kind != SettingKind::Lines)
        return section[row.key];
    switch (std::get<LineList>(row.field)) {
    case LineList::EmojiRules:
        return section["rules"];
    case LineList::Rulesets:
        return yamlMemberOf(section, "rulesets", "surge_ruleset");
    default:
        return section[row.key];
    }
}

// Rebuilds the INI line text from a YAML sequence, using the separator that applyLineList's parser
// for that list expects: "@" for rename rules and "|" for stream and time rules.
std::vector<std::string> flattenedLines(LineList list, const YAML::Node &value)
{
    std::vector<std::string> lines;
    switch (list) {
    case LineList::RenameRules:
        flattenYAMLMatchRules(value, "@", lines);
        break;
    case LineList::StreamRules:
    case LineList::TimeRules:
        flattenYAMLMatchRules(value, "|", lines);
        break;
    case LineList::EmojiRules:
        flattenYAMLEmojiRules(value, lines);
        break;
    case LineList::Rulesets:
        flattenYAMLRulesets(value, lines);
        break;
    case LineList::ProxyGroups:
        flattenYAMLGroups(value, lines);
        break;
    // Tasks yields no lines; this reader builds task lines in readTasks instead.
    case LineList::Tasks:
        break;
    }
    return lines;
}

// A Number row holds either an int32_t or a uint32_t member pointer, and this picks the matching
// conversion. A value yaml-cpp cannot convert throws before the assignment, so the field keeps its
// old value.
void readNumber(const YAML::Node &value, const SettingField &field, PreferenceSettings &settings)
{
    if (auto signedField = std::get_if<int32_t P::*>(&field))
        settings.**signedField = value.as<int32_t>();
    else
        settings.*std::get<uint32_t P::*>(field) = value.as<uint32_t>();
}

void readRow(const YAML::Node &section, const SettingRow &row, PreferenceRead &read)
{
    PreferenceSettings &settings = read.settings;
    const YAML::Node value = rowValue(section, row);
    switch (row.kind) {
    case SettingKind::Text:
        if (isYamlGiven(value))
            settings.*std::get<std::string P::*>(row.field) = value.as<std::string>();
        break;
    case SettingKind::Links:
        // A single link is not taken: the form lists links as a sequence.
        if (isYamlSequence(value) && value.size() > 0)
            settings.*std::get<std::string P::*>(row.field) = join(yamlTexts(value), "|");
        break;
    case SettingKind::Flag:
        if (isYamlGiven(value))
            settings.*std::get<bool P::*>(row.field) = value.as<bool>();
        break;
    case SettingKind::Number:
        if (isYamlGiven(value))
            readNumber(value, row.field, settings);
        break;
    case SettingKind::TriState:
        // This kind has no presence check: an absent or null value passes "" to triStateFromText,
        // so the field is written on every read of its section.
        settings.*std::get<TriState P::*>(row.field) =
            triStateFromText(isYamlGiven(value) ? value.as<std::string>() : "");
        break;
    case SettingKind::TextList:
        // Replaces the list, where the INI form collects items.
        if (isYamlSequence(value))
            settings.*std::get<std::vector<std::string> P::*>(row.field) = yamlTexts(value);
        break;
    case SettingKind::Lines:
        // A non-sequence value leaves the list untouched. Any sequence, even an empty one,
        // replaces the list through applyLineList.
        if (isYamlSequence(value)) {
            const LineList list = std::get<LineList>(row.field);
            applyLineList(list, flattenedLines(list, value), read);
        }
        break;
    }
}

// Rows are matched by comparing section texts with strcmp, not pointers. select narrows the rows
// further, as readRulesetSection does.
template <typename Select>
void readRows(const YAML::Node &section, const std::vector<SettingRow> &table, const char *tableSection,
              PreferenceRead &read, Select select)
{
    for (const SettingRow &row : table) {
        if (std::strcmp(row.section, tableSection) == 0 && select(row))
            readRow(section, row, read);
    }
}

void readRows(const YAML::Node &section, const char *tableSection, PreferenceRead &read)
{
    readRows(section, settingsTable, tableSection, read, [](const SettingRow &) { return true; });
}

// The plain rows come first. filter_script is then kept only when enable_filter is given and true;
// otherwise applyFilterSwitch empties it, so a script given without the switch is dropped.
void readCommon(const YAML::Node &common, PreferenceRead &read)
{
    PreferenceSettings &settings = read.settings;
    readRows(common, "common", read);
    const YAML::Node enableFilter = common["enable_filter"];
    applyFilterSwitch(isYamlGiven(enableFilter) && enableFilter.as<bool>(), yamlText(common, "filter_script"),
                      settings);
    // This form alone names a base configuration for the SIP008 target.
    if (isYamlGiven(common["sssub_rule_base"]))
        settings.sssub_rule_base = common["sssub_rule_base"].as<std::string>();
}

// "enabled" absent keeps the rule generator as it is; the rule sets are
// read whatever it says.
void readRulesetSection(const YAML::Node &section, PreferenceRead &read)
{
    PreferenceSettings &settings = read.settings;
    // Any rows after the switch see the value it set, including the one already in force when
    // "enabled" is absent.
    if (isYamlGiven(section["enabled"]))
        settings.enable_rule_generator = section["enabled"].as<bool>();
    const bool enabled = settings.enable_rule_generator;
    applyRuleGeneratorSwitch(enabled, settings);
    // When the generator is off, only the Lines row (the rule-set list) is read. Otherwise the
    // YAML values of the two flag rows would undo the false that applyRuleGeneratorSwitch has just
    // forced. For example, enabled false with overwrite_original_rules true keeps false.
    readRows(section, settingsTable, "rulesets", read,
             [enabled](const SettingRow &row) { return enabled || row.kind == SettingKind::Lines; });
}

void readTemplate(const YAML::Node &section, PreferenceSettings &settings)
{
    // Only a sequence of key/value maps replaces the globals; an empty sequence empties them. A
    // later entry with the same key overwrites an earlier one.
    const YAML::Node globals = section["globals"];
    if (!isYamlSequence(globals))
        return;
    settings.template_globals.clear();
    for (const YAML::Node &entry : globals)
        settings.template_globals[yamlText(entry, "key")] = yamlText(entry, "value");
}

void readAliases(const YAML::Node &aliases, PreferenceSettings &settings)
{
    // The whole map is replaced. With duplicate "uri" values, the last target wins.
    settings.uri_aliases.clear();
    for (const YAML::Node &entry : aliases)
        settings.uri_aliases[yamlText(entry, "uri")] = yamlText(entry, "target");
}

void readTasks(const YAML::Node &tasks, PreferenceRead &read)
{
    std::vector<std::string> lines;
    // An entry with a non-empty "import" becomes an import marker line for applyLineList to
    // expand. Any other entry becomes the backtick-joined task line, for example "a`0 * * *
    // *`x.js`10".
    for (const YAML::Node &entry : tasks) {
        const std::string import = yamlText(entry, "import");
        if (!import.empty()) {
            lines.push_back(importMarker + import);
            continue;
        }
        lines.push_back(join(
            {yamlText(entry, "name"), yamlText(entry, "cronexp"), yamlText(entry, "path"), yamlText(entry, "timeout")},
            "`"));
    }
    // Even an empty sequence goes through applyLineList, which then sets tasks_active false and
    // marks tasksRead.
    applyLineList(LineList::Tasks, std::move(lines), read);
}

// "enable_cache" absent skips the cache keys; null or false turns the
// caches off but, unlike the INI form, keeps serve_cache_on_fetch_fail.
void readAdvanced(const YAML::Node &section, PreferenceRead &read)
{
    PreferenceSettings &settings = read.settings;
    const std::string levelName = yamlText(section, "log_level");
    // print_debug_info is set before applyLogLevel because it forces the verbose level there. The
    // advanced row read afterwards writes the same value again.
    if (isYamlGiven(section["print_debug_info"]))
        settings.print_debug_info = section["print_debug_info"].as<bool>();
    applyLogLevel(levelName, settings);
    readRows(section, "advanced", read);
    const YAML::Node enableCache = section["enable_cache"];
    // An absent "enable_cache" leaves all four cache settings as they are.
    if (!enableCache.IsDefined())
        return;
    // Only a given true reads the cache rows. A null or false value zeroes the three cache ages
    // through disableCaches, which leaves serve_cache_on_fetch_fail untouched.
    if (isYamlGiven(enableCache) && enableCache.as<bool>())
        readRows(section, cacheSettingsTable, "advanced", read, [](const SettingRow &) { return true; });
    else
        disableCaches(settings);
}

} // namespace

void parseYAMLPreferences(const YAML::Node &root, PreferenceRead &read)
{
    PreferenceSettings &settings = read.settings;
    // The common map is read first and without a presence check, unlike the sections below.
    readCommon(root["common"], read);
    // Each of these sections is read only when present, so an absent section leaves its fields,
    // tri-states included.
    for (const char *name : {"userinfo", "node_pref", "managed_config", "surge_external_proxy", "emojis"}) {
        if (root[name].IsDefined())
            readRows(root[name], name, read);
    }
    // The rule-set map is looked up under "rulesets" or "ruleset" through yamlMemberOf.
    const YAML::Node rulesets = yamlMemberOf(root, "rulesets", "ruleset");
    if (rulesets.IsDefined())
        readRulesetSection(rulesets, read);
    const YAML::Node groups = yamlMemberOf(root, "proxy_groups", "proxy_group");
    if (groups.IsDefined())
        readRows(groups, "proxy_groups", read);
    if (root["template"].IsDefined()) {
        readRows(root["template"], "template", read);
        readTemplate(root["template"], settings);
    }
    if (isYamlSequence(root["aliases"]))
        readAliases(root["aliases"], settings);
    if (isYamlSequence(root["tasks"]))
        readTasks(root["tasks"], read);
    if (root["server"].IsDefined()) {
        readRows(root["server"], "server", read);
        // Written whenever the server map exists, so an absent key there still overwrites the
        // field.
        settings.serve_file_root = yamlText(root["server"], "serve_file_root");
    }
    if (root["advanced"].IsDefined())
        readAdvanced(root["advanced"], read);
}
