// Where every key of the preference file goes: one row per plain setting
// (section, key, kind, field), read the same way by every file format, and
// beside it the few settings whose reading depends on other keys
// (filter_script, sort_script, the rule generator switch, template globals,
// aliases, the static-file root, the log level, the cache switch). A reader
// for a format walks the rows of a section and then runs that section's
// named cases; its own differences stay in its file.
#pragma once

#include "config/settings.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// How a row's value is read; each format maps the kinds to its own syntax.
enum class SettingKind
{
    // A text; an absent key leaves the field.
    Text,
    // Source links separated by "|" (a sequence of links in structured
    // formats); an absent key leaves the field.
    Links,
    // true or false; an absent or empty value leaves the field.
    Flag,
    // A whole decimal number of the field's type; anything else leaves it.
    Number,
    // Always written: triStateFromText of the value, Undef when absent.
    TriState,
    // A list of texts, replacing the field when the key is given.
    TextList,
    // Configuration lines (see LineList), with "!!import:" entries expanded.
    Lines
};

// The line lists of the settings and the converter each one goes through.
enum class LineList
{
    RenameRules, // parseRegexRuleLines with "@"
    EmojiRules,  // parseRegexRuleLines with ","
    StreamRules, // parseRegexRuleLines with "|"
    TimeRules,   // parseRegexRuleLines with "|"
    Rulesets,    // parseRulesetLines
    ProxyGroups, // parseGroupLines
    Tasks        // parseTaskLines; also sets tasks_active
};

using SettingField =
    std::variant<std::string PreferenceSettings::*, bool PreferenceSettings::*, int32_t PreferenceSettings::*,
                 uint32_t PreferenceSettings::*, TriState PreferenceSettings::*,
                 std::vector<std::string> PreferenceSettings::*, LineList>;

struct SettingRow
{
    // Section and key as the INI form names them; a structured format names
    // its maps the same way unless its reader says otherwise.
    const char *section;
    const char *key;
    SettingKind kind;
    SettingField field;
};

// Every plain setting, in reading order. Sections whose keys depend on a
// switch (the rule-set section on "enabled") are read only when the switch
// allows; see the named cases below.
extern const std::vector<SettingRow> settingsTable;

// The four cache settings of [advanced], read only while "enable_cache" is
// given and true; otherwise see disableCaches.
extern const std::vector<SettingRow> cacheSettingsTable;

// One read of a preference text into a settings record.
struct PreferenceRead
{
    // Starts as a copy of the record in force; the read writes over it.
    PreferenceSettings settings;
    // Off when a text is only checked: imports are then left as they are.
    bool expandImports = true;
    // Set when the read replaced the scheduled tasks.
    bool tasksRead = false;
};

// Converts lines into the list's records and stores them in read.settings,
// expanding imports first (any local file may be read: the preference file
// is the operator's own) unless read.expandImports is off. A failed import
// leaves its entry as a line, which the converters then skip or keep as
// they would any other line.
void applyLineList(LineList list, std::vector<std::string> lines, PreferenceRead &read);

// The named cases shared by the formats.
// "enable_filter": the filter script applies only while filtering is on.
void applyFilterSwitch(bool enabled, const std::string &script, PreferenceSettings &settings);
// "enabled" of the rule-set section: off also turns off rule-set updates on
// request and the overwriting of the base's rules.
void applyRuleGeneratorSwitch(bool enabled, PreferenceSettings &settings);
// "log_level": "fatal" 0, "error" 1, "warn" 2, "debug" 4, "verbose" 5,
// anything else 3; print_debug_info forces 5.
void applyLogLevel(const std::string &levelName, PreferenceSettings &settings);
// "enable_cache" given and not true: every cache age 0.
void disableCaches(PreferenceSettings &settings);
