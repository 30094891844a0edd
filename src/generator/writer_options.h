// The options of one conversion: how node preprocessing renames, decorates
// and sorts the nodes and how group members are chosen (the NodeOptions it
// extends), and how each target's writer spells its output. The conversion
// endpoint creates one record per request with the defaults below, fills it
// from the settings record it took, the external configuration and the query
// arguments, and passes it by reference to node preprocessing, group member
// selection and the writer, which only read it.
//
// The record belongs to the request's thread and is never copied. It borrows
// the request's scripts (see RequestScripts) and holds no settings record:
// the caller copies the settings it needs into the fields.
#pragma once

#include "common/tri_state.h"
#include "nodes/node_options.h"

#include <cstdint>
#include <string>

struct WriterOptions : NodeOptions
{
    bool enable_rule_generator = true;
    bool overwrite_original_rules = true;
    bool append_proxy_type = false;
    // Node-list mode: the writers output the nodes without groups and rules.
    bool nodes_only = false;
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
    std::string clash_proxies_style = "flow";
    // The settings' max_allowed_rules: the rule writers stop once more rules
    // than this were generated; 0 for no limit.
    uint32_t max_allowed_rules = 32768;
    // The settings' resolve_hostname: the Surge writer looks up the address
    // of an SSR node whose host is a name.
    bool resolve_hostname = true;
};
