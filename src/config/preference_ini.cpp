/*
 * Reads an INI preference text over a PreferenceSettings using the settings table. Each SettingRow
 * names a section, a key, a kind and a member pointer or list kind, held in a variant that readRow
 * picks by kind. readIniPreferences walks the sections in a fixed order. Several sections have
 * their own handling: legacy section names, sections skipped when absent, template globals,
 * aliases, log level and the cache switch. Every write goes into read.settings.
 */
#include "config/preference_ini.h"

#include "common/ini_document.h"
#include "common/tri_state.h"

#include <cstring>

namespace {

using P = PreferenceSettings;

bool hasSection(const IniDocument &document, const std::string &section)
{
    return document.sections.find(section) != document.sections.end();
}

// The rule sets may be listed as "surge_ruleset" items instead.
std::string linesKey(IniDocument &document, const std::string &section, const SettingRow &row)
{
    // When no key in the section starts with the row's key, the rule-set lines are taken from
    // "surge_ruleset" items instead.
    if (std::get<LineList>(row.field) == LineList::Rulesets && !document.hasItemWithPrefix(section, row.key))
        return "surge_ruleset";
    return row.key;
}

void readRow(IniDocument &document, const std::string &section, const SettingRow &row, PreferenceRead &read)
{
    PreferenceSettings &settings = read.settings;
    switch (row.kind) {
    case SettingKind::Text:
    case SettingKind::Links: {
        std::string value;
        // tryGet returns 0 only when the key exists, so an absent key keeps the field's current
        // text.
        if (document.tryGet(section, row.key, value) == 0)
            settings.*std::get<std::string P::*>(row.field) = std::move(value);
        break;
    }
    case SettingKind::Flag:
        document.tryGetBool(section, row.key, settings.*std::get<bool P::*>(row.field));
        break;
    case SettingKind::Number:
        // A number row holds either an int32_t or a uint32_t member pointer; get_if picks the
        // signed one, and std::get throws std::bad_variant_access if the row holds neither.
        if (auto field = std::get_if<int32_t P::*>(&row.field)) {
            document.tryGetNumber(section, row.key, settings.**field);
        } else {
            document.tryGetNumber(section, row.key, settings.*std::get<uint32_t P::*>(row.field));
        }
        break;
    case SettingKind::TriState:
        // The tri-state is written whenever the section is read, from whatever get returns, even
        // when the key is absent.
        settings.*std::get<TriState P::*>(row.field) = triStateFromText(document.get(section, row.key));
        break;
    case SettingKind::TextList:
        // Appending is replacing: a read starts with these lists empty.
        document.getAllWithPrefix(section, row.key, settings.*std::get<std::vector<std::string> P::*>(row.field));
        break;
    case SettingKind::Lines: {
        std::vector<std::string> lines;
        document.getAllWithPrefix(section, linesKey(document, section, row), lines);
        const LineList list = std::get<LineList>(row.field);
        // A rule list stays unless the file gives lines for it; the tasks
        // follow their section, so an empty [tasks] stops every task.
        if (!lines.empty() || list == LineList::Tasks)
            applyLineList(list, std::move(lines), read);
        break;
    }
    }
}

// Reads the rows of a table section from the INI section that holds it.
void readRows(IniDocument &document, const std::vector<SettingRow> &table, const char *tableSection,
              const std::string &section, PreferenceRead &read)
{
    for (const SettingRow &row : table) {
        // The row's table section is compared, not the INI section, so rows can be read from a
        // differently named INI section.
        if (std::strcmp(row.section, tableSection) == 0)
            readRow(document, section, row, read);
    }
}

void readRows(IniDocument &document, const char *section, PreferenceRead &read)
{
    readRows(document, settingsTable, section, section, read);
}

void readPresentRows(IniDocument &document, const char *section, PreferenceRead &read)
{
    // Sections read through this stay untouched when missing, unlike readRows, which reads a
    // missing section as empty.
    if (hasSection(document, section))
        readRows(document, section, read);
}

void readRulesetSection(IniDocument &document, PreferenceRead &read)
{
    // "rulesets" wins when both sections exist; the other one is then ignored.
    const std::string section = hasSection(document, "rulesets") ? "rulesets" : "ruleset";
    // Only the exact text "true" enables the generator; "True" or "1" leave it disabled.
    const bool enabled = document.get(section, "enabled") == "true";
    // The switch is applied in both cases, but the rule-set rows are read only when it is on.
    applyRuleGeneratorSwitch(enabled, read.settings);
    if (enabled)
        readRows(document, settingsTable, "rulesets", section, read);
}

// Every [template] item but template_path is a global; managed_config_prefix
// always joins them.
void readTemplateGlobals(IniDocument &document, PreferenceSettings &settings)
{
    IniItems items;
    document.getSectionItems("template", items);
    // The globals are rebuilt on every read, so items removed from the file disappear.
    settings.template_globals.clear();
    for (const auto &item : items) {
        if (item.first != "template_path")
            settings.template_globals[item.first] = item.second;
    }
    // Written after the loop, so a [template] item of this name is overwritten by the setting's
    // value.
    settings.template_globals["managed_config_prefix"] = settings.managed_config_prefix;
}

void readAliases(IniDocument &document, PreferenceSettings &settings)
{
    IniItems items;
    document.getSectionItems("aliases", items);
    settings.uri_aliases.clear();
    for (const auto &item : items)
        settings.uri_aliases[item.first] = item.second;
}

void readCacheSwitch(IniDocument &document, PreferenceRead &read)
{
    // Without the key, the cache rows are not read and the current cache settings stay.
    if (!document.hasItem("advanced", "enable_cache"))
        return;
    if (document.get("advanced", "enable_cache") == "true") {
        readRows(document, cacheSettingsTable, "advanced", "advanced", read);
        return;
    }
    // Any value other than "true" turns the caches off, including serving cached data when a fetch
    // fails.
    disableCaches(read.settings);
    read.settings.serve_cache_on_fetch_fail = false;
}

} // namespace

std::string readIniPreferences(const std::string &text, PreferenceRead &read)
{
    IniDocument document;
    // Duplicate sections are accepted and merged, and empty sections are kept so hasSection still
    // finds them.
    document.allowDuplicateSections = true;
    document.keepEmptySections = true;
    // Returns before any setting is touched, so a text that does not parse changes nothing.
    if (document.parse(text) != 0)
        return document.lastErrorText();

    PreferenceSettings &settings = read.settings;
    readRows(document, "common", read);
    // As with the rule sets, only the exact text "true" turns the filter on.
    applyFilterSwitch(document.get("common", "enable_filter") == "true", document.get("common", "filter_script"),
                      settings);
    readPresentRows(document, "surge_external_proxy", read);
    if (hasSection(document, "node_pref")) {
        // Unlike the other texts, sort_script is emptied when not given.
        settings.sort_script.clear();
        readRows(document, "node_pref", read);
    }
    readPresentRows(document, "userinfo", read);
    readRows(document, "managed_config", read);
    readRows(document, "emojis", read);
    readRulesetSection(document, read);
    // The old section name is used only when [proxy_groups] is absent.
    readRows(document, settingsTable, "proxy_groups",
             hasSection(document, "proxy_groups") ? "proxy_groups" : "clash_proxy_group", read);
    readRows(document, "template", read);
    readTemplateGlobals(document, settings);
    if (hasSection(document, "aliases"))
        readAliases(document, settings);
    readPresentRows(document, "tasks", read);
    readRows(document, "server", read);
    // Written from get even when absent, so a missing key replaces the previous root.
    settings.serve_file_root = document.get("server", "serve_file_root");
    readRows(document, "advanced", read);
    // Applied after the advanced rows; the log level comes from the raw text, not from a row.
    applyLogLevel(document.get("advanced", "log_level"), settings);
    readCacheSwitch(document, read);
    return std::string();
}
