/*
 * Reads TOML text into toml::value trees and turns those trees into configuration records.
 * parseTOMLText puts a bracket-depth check in front of the parser. expandTOMLImports splices
 * imported arrays into a host array before conversion. Each converter runs every table of an array
 * through convertArray: required keys are read with toml::find, which raises, and optional ones
 * with the *Or lookups, which fall back instead. Type keywords are dispatched by hashing the text
 * and switching on the _hash literals of the accepted words.
 */
#include "config/toml_values.h"

#include "common/keyword_hash.h"
#include "common/log.h"

#include <sstream>

namespace {

// Brackets and braces open arrays and tables in TOML; the count ignores
// quoting, which only errs on the safe side.
constexpr int maxTomlNesting = 64;

// One pass that raises depth at each opener and lowers it at each closer; a closer with nothing
// open is ignored, so depth never goes below zero. Example: sixty-five '[' in a row return true at
// the sixty-fifth, before any closer is seen. Brackets inside strings and comments count too.
bool nestedTooDeeply(const std::string &text)
{
    int depth = 0;
    for (char c : text) {
        if (c == '[' || c == '{') {
            if (++depth > maxTomlNesting)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// Whether table is a table holding key.
const toml::value *memberOf(const toml::value &table, const std::string &key)
{
    // A non-table yields null instead of letting as_table raise; this is what lets the *Or lookups
    // fall back quietly on any input.
    if (!table.is_table())
        return nullptr;
    const auto found = table.as_table().find(key);
    // The pointer refers into table's own storage, so it is only usable while table lives
    // unchanged.
    return found == table.as_table().end() ? nullptr : &found->second;
}

// Unlike memberOf, this needs a table: as_table raises toml::type_error for any other value, so an
// array entry that is not a table is rejected wherever this is called on it.
bool hasMember(const toml::value &table, const std::string &key)
{
    return table.as_table().count(key) != 0;
}

// Message texts of the syntax errors raised by the ruleset and group converters; the error pairs
// each with a source location.
const char *rulesetTypeMessage = "Ruleset has incorrect type, should be one of following:\n"
                                 "  surge-ruleset, quantumultx, clash-domain, clash-ipcidr, clash-classic";
const char *groupTypeMessage = "Proxy Group has incorrect type, should be one of following:\n"
                               "  select, url-test, load-balance, fallback, relay, ssid";
const char *groupMembersMessage = "Proxy Group must contains at least one of proxy match rule or provider";

std::string rulesetPrefixOf(const toml::value &entry)
{
    // A missing or non-string "type" falls back to "surge-ruleset" and so gets "surge:"; only a
    // string matching no case reaches default, so entry.at("type") there finds the member.
    switch (hashKeyword(tomlStringOr(entry, "type", "surge-ruleset"))) {
    case "surge-ruleset"_hash:
        return "surge:";
    case "quantumultx"_hash:
        return "quanx:";
    case "clash-domain"_hash:
        return "clash-domain:";
    case "clash-ipcidr"_hash:
        return "clash-ipcidr:";
    case "clash-classic"_hash:
        return "clash-classic:";
    default:
        throw toml::syntax_error(rulesetTypeMessage, entry.at("type").location());
    }
}

// The test url and interval that every testing kind requires.
void readTestSettings(const toml::value &entry, ProxyGroupSpec &group)
{
    // Both keys are required: toml::find raises std::out_of_range when a key is absent and
    // toml::type_error for the wrong type. interval is narrowed to 32 bits without a range check.
    group.url = toml::find<std::string>(entry, "url");
    group.interval = static_cast<int32_t>(toml::find<toml::integer>(entry, "interval"));
}

TriState triStateOf(bool value)
{
    return value ? TriState::True : TriState::False;
}

template <typename Record, typename Convert> std::vector<Record> convertArray(const toml::value &array, Convert convert)
{
    // array must be a TOML array, since as_array raises otherwise. The first entry whose
    // conversion raises ends the call with nothing returned, so one bad table rejects the whole
    // list.
    const toml::array &entries = array.as_array();
    std::vector<Record> records;
    records.reserve(entries.size());
    for (const toml::value &entry : entries)
        records.push_back(convert(entry));
    return records;
}

} // namespace

toml::value parseTOMLText(const std::string &text, const std::string &name)
{
    // The check runs on the raw text before toml::parse ever sees it; the error gets a
    // default-constructed location because no position is known.
    if (nestedTooDeeply(text))
        throw toml::syntax_error(name + ": nested too deeply to be read as TOML", toml::source_location());
    std::istringstream stream(text);
    return toml::parse(stream, name);
}

bool isVersionedTOML(const toml::value &document)
{
    const toml::value *version = memberOf(document, "version");
    // Example: version = 1 gives true; version = 0, version = "1", or a document that is not a
    // table gives false.
    return version && version->is_integer() && version->as_integer() != 0;
}

void assignTOMLValue(const toml::value &value, bool &destination)
{
    destination = value.as_boolean();
}

void assignTOMLValue(const toml::value &value, std::string &destination)
{
    destination = value.as_string();
}

void assignTOMLValue(const toml::value &value, int32_t &destination)
{
    // Going through uint32_t keeps the low 32 bits: 4294967296 stores 0 and -1 stays -1.
    destination = static_cast<int32_t>(static_cast<uint32_t>(value.as_integer()));
}

void assignTOMLValue(const toml::value &value, uint32_t &destination)
{
    // A negative integer wraps: -1 stores 4294967295.
    destination = static_cast<uint32_t>(value.as_integer());
}

void assignTOMLValue(const toml::value &value, std::vector<std::string> &destination)
{
    destination = toml::get<std::vector<std::string>>(value);
}

void assignTOMLValue(const toml::value &value, TriState &destination)
{
    destination = triStateOf(value.as_boolean());
}

std::string tomlStringOr(const toml::value &table, const std::string &key, const std::string &fallback)
{
    const toml::value *member = memberOf(table, key);
    // .str is the std::string held inside toml11's string value.
    return member && member->is_string() ? member->as_string().str : fallback;
}

int64_t tomlIntegerOr(const toml::value &table, const std::string &key, int64_t fallback)
{
    const toml::value *member = memberOf(table, key);
    return member && member->is_integer() ? member->as_integer() : fallback;
}

bool tomlBoolOr(const toml::value &table, const std::string &key, bool fallback)
{
    const toml::value *member = memberOf(table, key);
    return member && member->is_boolean() ? member->as_boolean() : fallback;
}

std::vector<std::string> tomlStringsOr(const toml::value &table, const std::string &key)
{
    const toml::value *member = memberOf(table, key);
    std::vector<std::string> texts;
    if (!member || !member->is_array())
        return texts;
    // All or nothing: one non-string item discards the strings gathered so far, e.g. ["a", 1]
    // gives the empty list, as an absent key does.
    for (const toml::value &item : member->as_array()) {
        if (!item.is_string())
            return {};
        texts.push_back(item.as_string().str);
    }
    return texts;
}

toml::array tomlArrayOr(const toml::value &table, const std::string &key)
{
    const toml::value *member = memberOf(table, key);
    // Returned by value, so callers can iterate over or change the array without touching table.
    return member && member->is_array() ? member->as_array() : toml::array();
}

std::vector<toml::value> tomlTablesOr(const toml::value &table, const std::string &key)
{
    std::vector<toml::value> tables;
    // The temporary from tomlArrayOr lives for the whole loop; each table is copied into the
    // result.
    for (const toml::value &entry : tomlArrayOr(table, key)) {
        if (!entry.is_table())
            return {};
        tables.push_back(entry);
    }
    return tables;
}

void expandTOMLImports(toml::array &array, const std::string &key, ImportAccess access,
                       const PreferenceSettings &settings)
{
    // Entries are collected in a separate array and swapped in at the end, so array is left
    // untouched when any step raises part way.
    toml::array expanded;
    size_t count = 0;
    for (const toml::value &entry : array) {
        if (!hasMember(entry, "import")) {
            expanded.push_back(entry);
            continue;
        }
        // at() finds the member because hasMember just saw it; as_string raises for a value that
        // is not a string.
        const std::string path = entry.at("import").as_string();
        logMessage(0, "Trying to import items from " + path, LOG_LEVEL_VERBOSE);
        const std::string text = readImportSource(path, access, settings);
        // An empty text skips the entry quietly; only the verbose log line above records the
        // attempt.
        if (text.empty())
            continue;
        const toml::value imported = parseTOMLText(text, path);
        for (const toml::value &item : toml::find(imported, key).as_array()) {
            expanded.push_back(item);
            // count sums the items over every import in the array, so one log line after the swap
            // reports the total.
            ++count;
        }
    }
    array.swap(expanded);
    logMessage(0, "Imported " + std::to_string(count) + " item(s).", LOG_LEVEL_VERBOSE);
}

void forEachKeyValueTable(const std::vector<toml::value> &tables, const std::string &keyName,
                          const std::string &valueName,
                          const std::function<void(const toml::value &, const toml::value &)> &callback)
{
    for (const toml::value &table : tables) {
        // Both members are looked up before the call, so a table lacking its value member raises
        // before the callback sees its key.
        const toml::value &key = toml::find(table, keyName);
        const toml::value value = toml::find(table, valueName);
        callback(key, value);
    }
}

std::vector<RegexRule> regexRulesFromTOML(const toml::value &array)
{
    return convertArray<RegexRule>(array, [](const toml::value &entry) {
        RegexRule rule;
        // "script" wins: a table holding it returns at once, and its "match" and "replace" are
        // never read.
        if (hasMember(entry, "script")) {
            rule.script = toml::find<std::string>(entry, "script");
            return rule;
        }
        rule.match = toml::find<std::string>(entry, "match");
        // "emoji" is preferred when both keys exist: match "x", emoji "e" and replace "r" store
        // "e" as the replacement.
        rule.replace = toml::find<std::string>(entry, hasMember(entry, "emoji") ? "emoji" : "replace");
        return rule;
    });
}

std::vector<RegexRule> regexRulesFromTOMLKey(const toml::value &table, const std::string &key,
                                             const std::vector<RegexRule> &fallback)
{
    const toml::value *member = memberOf(table, key);
    if (!member)
        return fallback;
    // std::exception covers both toml::exception and std::out_of_range, so one bad rule anywhere
    // swaps the whole list for fallback.
    try {
        return regexRulesFromTOML(*member);
    } catch (const std::exception &) {
        return fallback;
    }
}

RulesetConfig rulesetFromTOML(const toml::value &entry)
{
    RulesetConfig config;
    config.group = toml::find<std::string>(entry, "group");
    // The prefix is worked out before "ruleset" is read, so an unknown type raises its syntax
    // error even when "ruleset" is also missing.
    const std::string prefix = rulesetPrefixOf(entry);
    // Example: type "clash-domain" and ruleset "rules/a.list" give the url
    // "clash-domain:rules/a.list".
    config.url = prefix + toml::find<std::string>(entry, "ruleset");
    // An absent or non-integer interval gives 86400; the value is narrowed without a range check.
    config.interval = static_cast<int32_t>(tomlIntegerOr(entry, "interval", 86400));
    return config;
}

std::vector<RulesetConfig> rulesetsFromTOML(const toml::value &array)
{
    return convertArray<RulesetConfig>(array, rulesetFromTOML);
}

ProxyGroupSpec groupFromTOML(const toml::value &entry)
{
    ProxyGroupSpec group;
    group.name = toml::find<std::string>(entry, "name");
    const std::string type = toml::find<std::string>(entry, "type");
    // Optional and read only by the load-balance case; any text other than "round-robin" leaves
    // the record's default strategy.
    const std::string strategy = tomlStringOr(entry, "strategy", "");
    switch (hashKeyword(type)) {
    case "select"_hash:
        group.type = GroupKind::Select;
        break;
    case "url-test"_hash:
        group.type = GroupKind::UrlTest;
        readTestSettings(entry, group);
        group.tolerance = static_cast<int32_t>(tomlIntegerOr(entry, "tolerance", 0));
        // lazy is written only when the key exists, so an absent key keeps the record's default
        // TriState; a present non-boolean lazy becomes False through the fallback.
        if (hasMember(entry, "lazy"))
            group.lazy = triStateOf(tomlBoolOr(entry, "lazy", false));
        break;
    case "fallback"_hash:
        group.type = GroupKind::Fallback;
        readTestSettings(entry, group);
        break;
    case "load-balance"_hash:
        group.type = GroupKind::LoadBalance;
        readTestSettings(entry, group);
        if (strategy == "round-robin")
            group.strategy = LoadBalanceStrategy::RoundRobin;
        break;
    // relay and ssid read no url or interval, so neither key is required for them.
    case "relay"_hash:
        group.type = GroupKind::Relay;
        break;
    case "ssid"_hash:
        group.type = GroupKind::Ssid;
        break;
    default:
        // The earlier toml::find of "type" succeeded, so at() finds the member for the error
        // location.
        throw toml::syntax_error(groupTypeMessage, entry.at("type").location());
    }
    // Read after the switch, so an unknown type is reported before a missing member list.
    group.timeout = static_cast<int32_t>(tomlIntegerOr(entry, "timeout", 5));
    group.rule = tomlStringsOr(entry, "rule");
    group.use = tomlStringsOr(entry, "use");
    // A "rule" array holding any non-string item reads as empty through tomlStringsOr, so it can
    // raise this error even when the array has items.
    if (group.rule.empty() && group.use.empty())
        throw toml::syntax_error(groupMembersMessage, entry.location());
    // Same pattern as lazy: an absent key keeps the default, and a non-boolean value becomes
    // False.
    if (hasMember(entry, "disable-udp"))
        group.disable_udp = triStateOf(tomlBoolOr(entry, "disable-udp", false));
    return group;
}

std::vector<ProxyGroupSpec> groupsFromTOML(const toml::value &array)
{
    return convertArray<ProxyGroupSpec>(array, groupFromTOML);
}

std::vector<ScheduledTask> tasksFromTOML(const toml::value &array)
{
    return convertArray<ScheduledTask>(array, [](const toml::value &entry) {
        ScheduledTask task;
        task.name = toml::find<std::string>(entry, "name");
        task.cronexp = toml::find<std::string>(entry, "cronexp");
        task.path = toml::find<std::string>(entry, "path");
        // An absent or non-integer timeout gives 0; cronexp is stored as text without being
        // checked.
        task.timeout = static_cast<int32_t>(tomlIntegerOr(entry, "timeout", 0));
        return task;
    });
}
