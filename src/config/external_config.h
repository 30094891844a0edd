// External configurations: a file or link that a conversion request names
// (or the configured default one), rendered as a template with the
// request's variables and read as YAML (a top-level "custom"), TOML (a
// non-zero integer "version") or INI. For that one request it replaces
// groups, rule sets, base configurations, rename and emoji rules, include
// and exclude lists and a few switches, and adds local template variables.
#pragma once

#include "config/import_expansion.h"
#include "config/settings.h"
#include "template/template_args.h"

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

// What one external configuration may replace for one request; the caller
// creates it, the readers fill what the configuration names.
struct ExternalConfig
{
    std::vector<ProxyGroupSpec> custom_proxy_group;
    std::vector<RulesetConfig> rulesets;
    std::string clash_rule_base;
    std::string surge_rule_base;
    std::string surfboard_rule_base;
    std::string mellow_rule_base;
    std::string quan_rule_base;
    std::string quanx_rule_base;
    std::string loon_rule_base;
    std::string sssub_rule_base;
    std::vector<RegexRule> rename_node;
    std::vector<RegexRule> emoji_rules;
    std::vector<std::string> include_remarks;
    std::vector<std::string> exclude_remarks;
    // The request's variables, not owned: rendering uses them, and the
    // readers add local variables while it is set.
    template_args *tpl_args = nullptr;
    bool overwrite_original_rules = false;
    bool enable_rule_generator = true;
    TriState add_emoji = TriState::Undef;
    TriState remove_old_emoji = TriState::Undef;
};

// Fetches path (a local file inside the working directory, or a link,
// downloaded through settings.proxy_config with age settings.cache_config;
// with access.public_addresses_only only from public addresses), renders it
// (includes inside settings.template_path; "fetch" under the same address
// rule; a text that fails to render is read unrendered) and reads it into
// record. Imports of its lists read local files and links as access
// allows. Returns 0, or -1 when the INI reading failed (logged at the error
// level with "Load external configuration failed. Reason: ") or the
// configuration names more rule sets than settings.max_allowed_rulesets
// (when not 0; logged as a warning). A YAML or TOML error while reading
// those forms sends the same text to the INI reader, over what was stored.
// Raises std::out_of_range for a TOML configuration that lacks "custom" or
// a required entry member. Runs on the caller's thread; safe for concurrent
// use on distinct records.
int fetchExternalConfig(const std::string &path, ExternalConfig &record, const PreferenceSettings &settings,
                        ImportAccess access);

// The YAML form: root holds "custom" (keys as the INI form, lists as
// sequences of maps) and beside it "template_args", a sequence of maps with
// "key" and "value" (an entry lacking either is skipped). Returns 0, or -1
// for too many rule sets. Raises YAML::Exception for a value of the wrong
// kind.
int parseExternalYAML(const YAML::Node &root, ExternalConfig &record, const PreferenceSettings &settings,
                      ImportAccess access);

// Whether count rule sets are more than settings.max_allowed_rulesets allows
// (0: any number); logs message as a warning when they are.
bool externalRulesetsExceedLimit(size_t count, const PreferenceSettings &settings, const std::string &message);
