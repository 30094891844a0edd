// The second stage of a conversion request: the settings of this one
// conversion, from the preference file's record, the external configuration
// the request names and the query arguments, in that order of precedence.
// Everything here belongs to the request; the only shared state touched is
// the configured rule sets, reloaded when the settings ask for it.
#pragma once

#include "common/header_map.h"
#include "config/settings.h"
#include "generator/writer_options.h"
#include "nodes/node_intake.h"
#include "nodes/script_use.h"
#include "script/script_budget.h"
#include "server/sub_arguments.h"
#include "template/template_args.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The base configuration path of every rule-based target and of sssub.
struct BasePaths
{
    std::string clash;
    std::string surge;
    std::string surfboard;
    std::string mellow;
    std::string quan;
    std::string quanx;
    std::string loon;
    std::string sssub;
};

// The settings of one conversion. Built in place by buildRequestSettings;
// not copied or moved, since the writer and intake options borrow its
// script pair and budget.
struct RequestSettings
{
    explicit RequestSettings(std::chrono::milliseconds scriptTime = ScriptBudget::requestTime) : budget(scriptTime) {}
    RequestSettings(const RequestSettings &) = delete;
    RequestSettings &operator=(const RequestSettings &) = delete;

    // Declared before the script pair: it must outlive the runtime.
    ScriptBudget budget;
    // The request's shared script runtime and context, when it has them.
    ScriptPair script_pair;
    std::vector<ProxyGroupSpec> groups;
    std::vector<RulesetConfig> ruleset_configs;
    // The loaded rule sets this request writes.
    std::vector<RulesetContent> rulesets;
    BasePaths bases;
    // Update interval in seconds and the strict flag of managed profiles.
    int32_t interval = 0;
    bool strict = false;
    // The configuration proxy for base configurations.
    std::string config_proxy;
    // The bases are fetched (and their templates fetch) from public
    // addresses only: an untrusted request's external configuration named
    // them.
    bool bases_public_only = false;
    // The external configuration's emoji switches, for the arguments the
    // request leaves Undef.
    TriState external_add_emoji = TriState::Undef;
    TriState external_remove_emoji = TriState::Undef;
    WriterOptions writer;
    IntakeOptions intake;
};

// Builds the request's settings from the settings record the request took
// (after any re-read), its arguments, the client's headers and the external
// configuration (which renders with variables and adds local variables to
// them). Never ends the request; raises what creating the script runtime
// raises and what a TOML external configuration without "custom" raises.
void buildRequestSettings(const SubRequest &request, const PreferenceSnapshot &settings, const HeaderMap &clientHeaders,
                          template_args &variables, RequestSettings &out);

// Code a request brings along runs only when the request is trusted: from
// anyone else the script rules (group members starting with "script:",
// rules with a script) are dropped, with a warning naming what.
void dropRequestGroupScripts(std::vector<ProxyGroupSpec> &groups, const SubRequest &request);
void dropRequestRuleScripts(std::vector<RegexRule> &rules, const SubRequest &request, const char *what);

// A rule set a request names itself (in its query or in an external
// configuration it named) is read from a local file only when the request
// may read it (mayReadRuleset: trusted, or one of the preference file's own
// rule sets); any other is dropped, with a warning naming it.
void dropRequestLocalRulesets(std::vector<RulesetConfig> &configs, const SubRequest &request,
                              const PreferenceSettings &settings);

// The writer options that follow from the arguments and the settings alone
// (the writer-options table); the emoji, rename, script and external
// configuration steps come after it.
void fillWriterOptions(const SubRequest &request, const PreferenceSettings &settings, WriterOptions &writer);

// The "expand" argument as the writers see it: for clash and clashr an
// Undef "expand" becomes True when "script" is Undef too.
TriState effectiveExpand(const SubRequest &request);

// Replaces basePath with path when path is a link ("https://", "http://",
// "data:") or a regular file whose path starts with the settings' base_path.
void acceptBasePath(const std::string &path, std::string &basePath, const PreferenceSettings &settings);

// Whether the request's own fetches must stay off inward addresses: the
// service listens beyond loopback and the request is not trusted.
bool needsPublicAddresses(const SubRequest &request, const PreferenceSettings &settings);

// The client's headers that may travel on to the request's own sources:
// all but credentials ("Authorization", "Cookie", "Proxy-Authorization")
// and the service's own "X-Client-IP".
HeaderMap forwardedClientHeaders(const HeaderMap &headers);

// Keeps the first max_allowed_rulesets of the rule sets a request names (all
// when it is 0), logging a warning when it drops any.
void limitRequestRulesets(std::vector<RulesetConfig> &configs, const PreferenceSettings &settings);

// Same count and, pairwise, the same group, url and interval.
bool sameRulesetConfigs(const std::vector<RulesetConfig> &a, const std::vector<RulesetConfig> &b);
