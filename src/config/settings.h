// The process-wide settings record. The preference readers, the command line
// and the environment fill it; the service reads it and hands the layers
// below what each needs (log level, cache ages, rule-set and script
// settings, limits) as arguments or as small records those layers own, so
// nothing below this folder reads the record itself. The records it holds
// live with the code that uses them: TriState and RegexRule in common,
// ProxyGroupSpec in nodes, the rule-set records in generator/rules.
#pragma once

#include "common/regex_rule.h"
#include "common/tri_state.h"
#include "generator/rules/ruleset.h"
#include "nodes/proxy_group.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One scheduled script task; timeout 0 means no limit.
struct ScheduledTask
{
    std::string name;
    std::string cronexp;
    std::string path;
    int32_t timeout = 0;
};

// Every configured behaviour of the service, with the built-in defaults.
//
// How readers stay safe: `preferences` below is the writers' working record.
// Only the preference loader (holding prefLoadMutex for the whole read) and
// start-up (before any other thread runs) change it; when they are done they
// call publishPreferences, which copies it into a new immutable record and
// makes that the current one in a single step. A request takes
// currentPreferences() once at its start and reads only that record to its
// end, so a reload never changes what it reads halfway; the record lives as
// long as someone holds it. Publishing also stores log_level,
// max_allowed_download_size and serve_cache_on_fetch_fail into the live
// values the log, the HTTP client and the download cache own (logLevel,
// maxAllowedDownloadSize, serveCacheOnFetchFail), which every log line and
// every download reads afresh.
struct PreferenceSettings
{
    std::string pref_file = "pref.ini";
    std::string default_external_config;
    std::vector<std::string> exclude_remarks;
    std::vector<std::string> include_remarks;
    std::vector<RulesetConfig> rulesets;
    // Guarded in `preferences`: see snapshotStreamRules and storeStreamRules.
    std::vector<RegexRule> stream_rule;
    // Guarded in `preferences`: see snapshotTimeRules and storeTimeRules.
    std::vector<RegexRule> time_rule;
    std::vector<RulesetContent> loaded_rulesets;
    std::string listen = "127.0.0.1";
    std::string default_url;
    std::string insert_url;
    std::string managed_config_prefix;
    int32_t port = 25500;
    int32_t max_pending_connections = 10;
    int32_t max_concurrent_threads = 4;
    bool prepend_insert_url = true;
    bool skip_failed_links = false;
    bool api_mode = true;
    bool write_managed_config = false;
    bool enable_rule_generator = true;
    bool update_ruleset_on_request = false;
    bool overwrite_original_rules = true;
    bool print_debug_info = false;
    bool reload_pref_on_request = false;
    bool append_sub_userinfo = true;
    bool async_fetch_ruleset = false;
    bool resolve_hostname = true;
    std::string api_access_token;
    std::string base_path = "base";
    // Log threshold (LogLevel scale).
    int32_t log_level = 3;
    // Largest download in bytes, 0 for no limit.
    uint32_t max_allowed_download_size = 1048576;
    std::string template_path = "templates";
    std::map<std::string, std::string> template_globals;
    bool run_generator = false;
    std::string artifact_names;
    // Guarded in `preferences`: see snapshotRenameRules and storeRenameRules.
    std::vector<RegexRule> rename_node;
    // Guarded in `preferences`: see snapshotEmojiRules and storeEmojiRules.
    std::vector<RegexRule> emoji_rules;
    bool add_emoji = false;
    bool remove_old_emoji = false;
    bool append_proxy_type = false;
    bool filter_deprecated_nodes = true;
    TriState udp_flag = TriState::Undef;
    TriState tcp_fast_open_flag = TriState::Undef;
    TriState skip_cert_verify_flag = TriState::Undef;
    TriState tls13_flag = TriState::Undef;
    TriState enable_insert = TriState::Undef;
    bool sort_flag = false;
    bool config_update_strict = false;
    bool clash_use_new_field_name = false;
    std::string clash_proxies_style = "flow";
    std::string proxy_config;
    std::string proxy_ruleset;
    std::string proxy_subscription;
    int32_t config_update_interval = 0;
    std::string sort_script;
    std::string filter_script;
    std::string clash_rule_base;
    std::vector<ProxyGroupSpec> custom_proxy_group;
    std::string surge_rule_base;
    std::string surfboard_rule_base;
    std::string mellow_rule_base;
    std::string quan_rule_base;
    std::string quanx_rule_base;
    std::string loon_rule_base;
    std::string sssub_rule_base;
    std::string surge_ssr_path;
    std::string quanx_device_id;
    // A failed download is answered from any cached copy, however old.
    bool serve_cache_on_fetch_fail = false;
    int32_t cache_subscription = 60;
    int32_t cache_config = 300;
    int32_t cache_ruleset = 21600;
    uint32_t max_allowed_rulesets = 64;
    uint32_t max_allowed_rules = 32768;
    bool script_clean_context = false;
    bool tasks_active = false;
    std::vector<ScheduledTask> tasks;
    // The HTTP server's URI aliases (request path to target) and static-file
    // root (empty: no file serving). The preference readers set them and the
    // server reads them from the record it took, so a reload never changes
    // them under a running request.
    std::map<std::string, std::string> uri_aliases;
    std::string serve_file_root;
};

// The writers' working record (see PreferenceSettings); built with the
// defaults before main runs.
extern PreferenceSettings preferences;

// Held by the preference loader for a whole read, and by whoever else
// changes `preferences` while other threads run; readers never take it.
extern std::mutex prefLoadMutex;

// One mutex per guarded rule list of `preferences`. After start-up those
// lists are touched only through the operations below.
extern std::mutex emojiRulesMutex;
extern std::mutex renameRulesMutex;
extern std::mutex streamRulesMutex;
extern std::mutex timeRulesMutex;

// Copies of the guarded lists, made under the list's own mutex. Throw
// std::system_error when the mutex cannot be taken and std::bad_alloc when
// the copy cannot get memory; the list is unchanged either way.
std::vector<RegexRule> snapshotEmojiRules();
std::vector<RegexRule> snapshotRenameRules();
std::vector<RegexRule> snapshotStreamRules();
std::vector<RegexRule> snapshotTimeRules();

// Exchange the caller's list with the guarded list under the list's own
// mutex: on return the caller holds the previous rules (to be dropped outside
// the lock). Throw std::system_error when the mutex cannot be taken.
void storeEmojiRules(std::vector<RegexRule> &rules);
void storeRenameRules(std::vector<RegexRule> &rules);
void storeStreamRules(std::vector<RegexRule> &rules);
void storeTimeRules(std::vector<RegexRule> &rules);

// A published settings record: immutable, shared by every request that took
// it.
using PreferenceSnapshot = std::shared_ptr<const PreferenceSettings>;

// The record published last (the defaults until the first publish). Safe for
// concurrent use; take it once per request and read only it.
PreferenceSnapshot currentPreferences();

// A copy of `preferences`, its guarded lists taken under their mutexes.
// REQUIRES: prefLoadMutex held by the caller, or no other thread changing
// `preferences`.
PreferenceSettings copyPreferences();

// Copies `preferences` (its guarded lists under their mutexes) into a new
// record and makes it the current one in one step, then stores the three live
// values (see PreferenceSettings). REQUIRES: prefLoadMutex
// held by the caller, or no other thread changing `preferences`.
void publishPreferences();
