// The options of one conversion: how node preprocessing renames, decorates
// and sorts the nodes, how group members are chosen, and how each target's
// writer spells its output. The conversion endpoint creates one record per
// request with the defaults below, fills it, and passes it by reference to
// node preprocessing, group member selection and the writer, which only read
// it. The record is plain data with no code of its own, so the node layer
// below the writers includes it without linking them.
//
// The record belongs to the request's thread and is never copied. It owns
// the request's script runtime and context; destroying it destroys the
// context first, then the runtime.
#pragma once

#include "config/settings.h"
#include "script/script_engine.h"

#include <memory>
#include <string>
#include <vector>

struct WriterOptions
{
    bool enable_rule_generator = true;
    bool overwrite_original_rules = true;
    // Rename rules in their order, emoji rules tried in their order.
    std::vector<RegexRule> rename_node;
    std::vector<RegexRule> emoji_rules;
    bool add_emoji = false;
    bool remove_emoji = false;
    bool append_proxy_type = false;
    // Node-list mode: the writers output the nodes without groups and rules.
    bool nodes_only = false;
    bool sort_flag = false;
    bool filter_deprecated_nodes = false;
    bool clash_use_new_field_name = false;
    bool script_mode = false;
    std::string surge_ssr_path;
    std::string managed_config_prefix;
    std::string quanx_device_id;
    // A flag that is given overrides the node's own flag of that meaning.
    TriState udp_flag = TriState::Undef;
    TriState tcp_fast_open_flag = TriState::Undef;
    TriState skip_cert_verify_flag = TriState::Undef;
    TriState tls13_flag = TriState::Undef;
    bool classic_rules = false;
    // JavaScript source, or "path:" and a file, whose "compare" orders nodes.
    std::string sort_script;
    std::string clash_proxies_style = "flow";
    // Whether the request may run scripts it supplies or that run in a
    // runtime made for it. The conversion endpoint decides; when false every
    // script step is skipped with a warning.
    bool may_run_scripts = false;
    // The settings record the request took at its start; every step of the
    // request reads its settings from here.
    PreferenceSnapshot settings = currentPreferences();
    // Both present or both absent; the context is declared last so that it
    // is destroyed before its runtime.
    std::unique_ptr<ScriptRuntime> script_runtime;
    std::unique_ptr<ScriptContext> script_context;
};
