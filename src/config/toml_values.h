// The TOML services shared by the TOML preference file and the TOML
// external configuration: parsing, typed reads, lookups with a default,
// "import" entries of arrays of tables, and the converters from arrays of
// tables to the configuration records. Two kinds of error come out of here:
// toml::exception (type errors, syntax errors) and std::out_of_range for a
// missing required key, whose text names the key. Nothing here catches
// either for its caller. No state of its own: safe for concurrent use.
#pragma once

#include "config/import_expansion.h"
#include "config/settings.h"

#include <toml.hpp>

#include <functional>
#include <string>
#include <vector>

// The whole text parsed as TOML; name appears in the parser's messages.
// Raises toml::syntax_error for malformed text, and for text nested more
// deeply than any configuration, which the parser would recurse into
// without a limit.
toml::value parseTOMLText(const std::string &text, const std::string &name);

// Whether the document is a table whose top-level "version" is an integer
// other than 0: what marks a TOML preference file or external
// configuration.
bool isVersionedTOML(const toml::value &document);

// Stores the TOML value into the destination, which decides the type the
// value must have: boolean for bool and TriState, string, integer for the
// 32-bit integers (its low 32 bits, no range check), array of strings for a
// list (replaced whole). Raises toml::type_error for another type.
void assignTOMLValue(const toml::value &value, bool &destination);
void assignTOMLValue(const toml::value &value, std::string &destination);
void assignTOMLValue(const toml::value &value, int32_t &destination);
void assignTOMLValue(const toml::value &value, uint32_t &destination);
void assignTOMLValue(const toml::value &value, std::vector<std::string> &destination);
void assignTOMLValue(const toml::value &value, TriState &destination);

inline void assignIfPresent(const toml::value &) {}

// For each pair of key and destination in order: when table holds the key,
// its value is stored by assignTOMLValue; an absent key leaves the
// destination. table must be a table (toml::type_error otherwise). The
// first error ends the call; the pairs before it stay stored.
template <typename T, typename... Rest>
void assignIfPresent(const toml::value &table, const std::string &key, T &destination, Rest &&...rest)
{
    const toml::table &members = table.as_table();
    const auto found = members.find(key);
    if (found != members.end())
        assignTOMLValue(found->second, destination);
    assignIfPresent(table, std::forward<Rest>(rest)...);
}

// Lookups with a default: the value under key when table is a table that
// holds it and the value has the wanted type; the fallback otherwise. They
// raise nothing.
std::string tomlStringOr(const toml::value &table, const std::string &key, const std::string &fallback);
int64_t tomlIntegerOr(const toml::value &table, const std::string &key, int64_t fallback);
bool tomlBoolOr(const toml::value &table, const std::string &key, bool fallback);
// An array of strings; the empty list when any item is not a string.
std::vector<std::string> tomlStringsOr(const toml::value &table, const std::string &key);
// An array of any values; the empty array when absent or not an array.
toml::array tomlArrayOr(const toml::value &table, const std::string &key);
// An array of tables; the empty list when any entry is not a table.
std::vector<toml::value> tomlTablesOr(const toml::value &table, const std::string &key);

// Replaces every entry of array that holds "import" (a string naming a file
// or link, read by readImportSource with access) by the entries that the
// imported TOML document holds under key, in their order; the count of
// imported entries is logged at the verbose level. A source that yields no
// text only drops its entry. Imported entries are not expanded again.
// Raises toml::type_error for an entry that is not a table or an "import"
// that is not a string, toml::syntax_error for an imported text that is not
// TOML, std::out_of_range when the imported document lacks key, and
// toml::type_error when key there holds no array.
void expandTOMLImports(toml::array &array, const std::string &key, ImportAccess access,
                       const PreferenceSettings &settings);

// Calls callback(key member, copy of value member) for each table in order.
// A table that lacks either member raises std::out_of_range, which ends the
// walk; the calls made before stay made.
void forEachKeyValueTable(const std::vector<toml::value> &tables, const std::string &keyName,
                          const std::string &valueName,
                          const std::function<void(const toml::value &, const toml::value &)> &callback);

// An array of rule tables: "script" makes a script rule; otherwise "match"
// and "emoji" (else "replace") are required.
std::vector<RegexRule> regexRulesFromTOML(const toml::value &array);
// regexRulesFromTOML of the value under key, or fallback when table is not a
// table, lacks key, or the conversion raises anything.
std::vector<RegexRule> regexRulesFromTOMLKey(const toml::value &table, const std::string &key,
                                             const std::vector<RegexRule> &fallback);

// A rule-set table: "group" and "ruleset" required, "type" choosing the url
// prefix (default "surge-ruleset"; an unknown type raises toml::syntax_error
// located at it), "interval" default 86400.
RulesetConfig rulesetFromTOML(const toml::value &entry);
std::vector<RulesetConfig> rulesetsFromTOML(const toml::value &array);

// A group table: "name" and "type" required; "url" and "interval" required
// for the testing kinds; "timeout" default 5; "rule" and "use" arrays of
// strings, one of them not empty. An unknown type and a group without rules
// and providers raise toml::syntax_error.
ProxyGroupSpec groupFromTOML(const toml::value &entry);
std::vector<ProxyGroupSpec> groupsFromTOML(const toml::value &array);

// Task tables: "name", "cronexp" and "path" required, "timeout" default 0.
std::vector<ScheduledTask> tasksFromTOML(const toml::value &array);
