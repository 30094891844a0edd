/*
 * Builds the table of setting rows that every format reader walks, plus the named cases those
 * readers share. Each row builder fixes the kind for the member-pointer type it accepts, so a row
 * cannot pair a kind with a field of the wrong type. settingsTable holds the rows grouped by
 * section. cacheSettingsTable holds the cache rows apart, so a reader can skip them. applyLineList
 * is the single place where line-list rows are expanded, converted and stored. The other functions
 * apply switches whose effect depends on other keys, and the readers must call them in the order
 * those dependencies set.
 */
#include "config/settings_table.h"

#include "common/keyword_hash.h"
#include "common/log.h"
#include "config/config_lines.h"
#include "config/import_expansion.h"

namespace {

using P = PreferenceSettings;

// Each builder ties one kind to one field type; readRow's std::get on the field relies on that
// pairing.
SettingRow text(const char *section, const char *key, std::string P::*field)
{
    return {section, key, SettingKind::Text, field};
}
SettingRow links(const char *section, const char *key, std::string P::*field)
{
    return {section, key, SettingKind::Links, field};
}
SettingRow flag(const char *section, const char *key, bool P::*field)
{
    return {section, key, SettingKind::Flag, field};
}
// There are two Number overloads, so a row may point at a signed or an unsigned field, matching
// the two branches of readNumber.
SettingRow number(const char *section, const char *key, int32_t P::*field)
{
    return {section, key, SettingKind::Number, field};
}
SettingRow number(const char *section, const char *key, uint32_t P::*field)
{
    return {section, key, SettingKind::Number, field};
}
SettingRow triState(const char *section, const char *key, TriState P::*field)
{
    return {section, key, SettingKind::TriState, field};
}
SettingRow textList(const char *section, const char *key, std::vector<std::string> P::*field)
{
    return {section, key, SettingKind::TextList, field};
}
// Lines rows carry a LineList instead of a member pointer; applyLineList decides which field the
// converted records go to.
SettingRow lines(const char *section, const char *key, LineList list)
{
    return {section, key, SettingKind::Lines, list};
}

} // namespace

// Readers walk this vector in order and match rows by section text, so a row's position matters
// only within its own section.
const std::vector<SettingRow> settingsTable = {
    flag("common", "api_mode", &P::api_mode),
    text("common", "api_access_token", &P::api_access_token),
    links("common", "default_url", &P::default_url),
    triState("common", "enable_insert", &P::enable_insert),
    links("common", "insert_url", &P::insert_url),
    flag("common", "prepend_insert_url", &P::prepend_insert_url),
    textList("common", "exclude_remarks", &P::exclude_remarks),
    textList("common", "include_remarks", &P::include_remarks),
    // "enable_filter" and "filter_script": applyFilterSwitch.
    text("common", "base_path", &P::base_path),
    text("common", "clash_rule_base", &P::clash_rule_base),
    text("common", "surge_rule_base", &P::surge_rule_base),
    text("common", "surfboard_rule_base", &P::surfboard_rule_base),
    text("common", "mellow_rule_base", &P::mellow_rule_base),
    text("common", "quan_rule_base", &P::quan_rule_base),
    text("common", "quanx_rule_base", &P::quanx_rule_base),
    text("common", "loon_rule_base", &P::loon_rule_base),
    // "sssub_rule_base" is read by the YAML form alone.
    text("common", "default_external_config", &P::default_external_config),
    flag("common", "append_proxy_type", &P::append_proxy_type),
    text("common", "proxy_config", &P::proxy_config),
    text("common", "proxy_ruleset", &P::proxy_ruleset),
    text("common", "proxy_subscription", &P::proxy_subscription),

    text("surge_external_proxy", "surge_ssr_path", &P::surge_ssr_path),
    flag("surge_external_proxy", "resolve_hostname", &P::resolve_hostname),

    triState("node_pref", "udp_flag", &P::udp_flag),
    triState("node_pref", "tcp_fast_open_flag", &P::tcp_fast_open_flag),
    triState("node_pref", "skip_cert_verify_flag", &P::skip_cert_verify_flag),
    triState("node_pref", "tls13_flag", &P::tls13_flag),
    flag("node_pref", "sort_flag", &P::sort_flag),
    // The INI form empties sort_script when [node_pref] lacks it.
    text("node_pref", "sort_script", &P::sort_script),
    flag("node_pref", "filter_deprecated_nodes", &P::filter_deprecated_nodes),
    flag("node_pref", "append_sub_userinfo", &P::append_sub_userinfo),
    flag("node_pref", "clash_use_new_field_name", &P::clash_use_new_field_name),
    text("node_pref", "clash_proxies_style", &P::clash_proxies_style),
    lines("node_pref", "rename_node", LineList::RenameRules),

    lines("userinfo", "stream_rule", LineList::StreamRules),
    lines("userinfo", "time_rule", LineList::TimeRules),

    flag("managed_config", "write_managed_config", &P::write_managed_config),
    text("managed_config", "managed_config_prefix", &P::managed_config_prefix),
    number("managed_config", "config_update_interval", &P::config_update_interval),
    flag("managed_config", "config_update_strict", &P::config_update_strict),
    text("managed_config", "quanx_device_id", &P::quanx_device_id),

    flag("emojis", "add_emoji", &P::add_emoji),
    flag("emojis", "remove_old_emoji", &P::remove_old_emoji),
    lines("emojis", "rule", LineList::EmojiRules),

    // "enabled": applyRuleGeneratorSwitch; the rows below only while it is on.
    flag("rulesets", "overwrite_original_rules", &P::overwrite_original_rules),
    flag("rulesets", "update_ruleset_on_request", &P::update_ruleset_on_request),
    // Falls back to "surge_ruleset" when no "ruleset" is given.
    lines("rulesets", "ruleset", LineList::Rulesets),

    lines("proxy_groups", "custom_proxy_group", LineList::ProxyGroups),

    text("template", "template_path", &P::template_path),
    // Every other item of the section is a template global.

    // The [aliases] items are URI aliases.

    lines("tasks", "task", LineList::Tasks),

    text("server", "listen", &P::listen),
    number("server", "port", &P::port),
    // "serve_file_root" is always written: empty when absent.

    // "log_level": applyLogLevel, after print_debug_info.
    flag("advanced", "print_debug_info", &P::print_debug_info),
    number("advanced", "max_pending_connections", &P::max_pending_connections),
    number("advanced", "max_concurrent_threads", &P::max_concurrent_threads),
    number("advanced", "max_allowed_rulesets", &P::max_allowed_rulesets),
    number("advanced", "max_allowed_rules", &P::max_allowed_rules),
    number("advanced", "max_allowed_download_size", &P::max_allowed_download_size),
    // "enable_cache": cacheSettingsTable or disableCaches.
    flag("advanced", "script_clean_context", &P::script_clean_context),
    flag("advanced", "async_fetch_ruleset", &P::async_fetch_ruleset),
    flag("advanced", "skip_failed_links", &P::skip_failed_links),
};

// These rows share the "advanced" section but are kept apart, because readers read them only
// behind the cache switch.
const std::vector<SettingRow> cacheSettingsTable = {
    number("advanced", "cache_subscription", &P::cache_subscription),
    number("advanced", "cache_config", &P::cache_config),
    number("advanced", "cache_ruleset", &P::cache_ruleset),
    flag("advanced", "serve_cache_on_fetch_fail", &P::serve_cache_on_fetch_fail),
};

void applyLineList(LineList list, std::vector<std::string> lines, PreferenceRead &read)
{
    PreferenceSettings &settings = read.settings;
    // With expandImports off, import entries stay as lines, so checking a text reads no other
    // files.
    if (read.expandImports)
        expandImportLines(lines, ImportFileAccess::AnyFile, settings);
    switch (list) {
    case LineList::RenameRules:
        // The separators are "@" for rename rules, "," for emoji rules and "|" for stream and time
        // rules. Every case replaces the whole list; nothing is merged with the earlier value.
        settings.rename_node = parseRegexRuleLines(lines, "@");
        break;
    case LineList::EmojiRules:
        settings.emoji_rules = parseRegexRuleLines(lines, ",");
        break;
    case LineList::StreamRules:
        settings.stream_rule = parseRegexRuleLines(lines, "|");
        break;
    case LineList::TimeRules:
        settings.time_rule = parseRegexRuleLines(lines, "|");
        break;
    case LineList::Rulesets:
        settings.rulesets = parseRulesetLines(lines);
        break;
    case LineList::ProxyGroups:
        settings.custom_proxy_group = parseGroupLines(lines);
        break;
    case LineList::Tasks:
        // tasks_active follows the line count after import expansion, so an empty list turns tasks
        // off. tasksRead tells the caller the tasks were replaced, even when the new list is
        // empty.
        settings.tasks_active = !lines.empty();
        settings.tasks = parseTaskLines(lines);
        read.tasksRead = true;
        break;
    }
}

void applyFilterSwitch(bool enabled, const std::string &script, PreferenceSettings &settings)
{
    // For example, enabled false with script "f.js" empties filter_script; enabled true stores
    // "f.js".
    settings.filter_script = enabled ? script : std::string();
}

void applyRuleGeneratorSwitch(bool enabled, PreferenceSettings &settings)
{
    settings.enable_rule_generator = enabled;
    // Turning the generator on leaves the two dependent flags as read. Turning it off forces both
    // to false.
    if (enabled)
        return;
    settings.update_ruleset_on_request = false;
    settings.overwrite_original_rules = false;
}

void applyLogLevel(const std::string &levelName, PreferenceSettings &settings)
{
    // print_debug_info wins over any level name, so it must be set before this call.
    if (settings.print_debug_info) {
        settings.log_level = LOG_LEVEL_VERBOSE;
        return;
    }
    // Any name not listed, the empty name included, falls to the info level.
    switch (hashKeyword(levelName)) {
    case "fatal"_hash:
        settings.log_level = LOG_LEVEL_FATAL;
        break;
    case "error"_hash:
        settings.log_level = LOG_LEVEL_ERROR;
        break;
    case "warn"_hash:
        settings.log_level = LOG_LEVEL_WARNING;
        break;
    case "debug"_hash:
        settings.log_level = LOG_LEVEL_DEBUG;
        break;
    case "verbose"_hash:
        settings.log_level = LOG_LEVEL_VERBOSE;
        break;
    default:
        settings.log_level = LOG_LEVEL_INFO;
    }
}

void disableCaches(PreferenceSettings &settings)
{
    // Only the three cache ages are zeroed; serve_cache_on_fetch_fail keeps its value.
    settings.cache_subscription = 0;
    settings.cache_config = 0;
    settings.cache_ruleset = 0;
}
