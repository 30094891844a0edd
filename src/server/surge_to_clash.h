// "/surge2clash": a complete Surge configuration turned into a Clash one.
// The Clash base configuration of the settings is rendered as a template;
// the Surge proxy groups of the four types Clash shares are converted, the
// Surge nodes collected by the node intake and written by the Clash writer,
// the "direct" and "reject" policies of [Proxy] become select groups, and
// the Surge rules that Clash understands (remote RULE-SET lists expanded
// inline) replace the base's rules. No filtering, renaming, emoji, sorting,
// external configuration or configured rule set applies, and no access
// token is checked.
#pragma once

#include "server/web_server.h"

#include <string>

// The handler of "/surge2clash" (GET, "text/plain;charset=utf-8"). The
// query must begin with "link="; the rest of it, unchanged, is the link of
// the Surge configuration (default_url when empty). Returns the Clash YAML
// with "profile-update-interval" (config_update_interval / 3600) set, or
// status 400 with one of: "Invalid request!" (no link, or another query),
// "Please insert your subscription link instead of clicking the default
// link." (the link "link"), the renderer's failure text (the base),
// "Parsing Surge config failed! Reason: " + the INI reader's error,
// "Incomplete surge config! Missing critical sections!" (no [Proxy],
// [Proxy Group] or [Rule]), "The following link doesn't contain any valid
// node info: " + source (unless skip_failed_links), "No nodes were found!".
// A link that names a local file while API mode is on gets 403 with
// refuseLocalFile's text: local files are read only by a trusted service.
// RULE-SET lists beyond max_allowed_rulesets and rules beyond
// max_allowed_rules are left out with a warning. Exceptions of the YAML
// library (a base that is not a YAML map) and of the node readers reach the
// dispatcher, which answers 500. Safe for concurrent use.
std::string SurgeConfToClash(ServerRequest &request, ServerResponse &response);
