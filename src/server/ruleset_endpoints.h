// The rule-set routes: "/getruleset" serves rule sets converted for one
// client, and is what the profiles the service writes point at; "/convert"
// returns one rule set in neutral rule lines. Both have the route-handler
// form of web_server.h, read the settings record they take once, and check
// no token for links. A local path is read only for a trusted request (see
// source_access.h) or when it is the location of a rule set the preference
// file configures, which the service's own profiles link to; any other
// local path gets 403 "Local files are not served to this request.".
#pragma once

#include "server/web_server.h"

#include <string>

// Arguments: "url" (URL-safe base64 of rule-set urls joined by "|", each
// like a configured rule set's url: a format prefix and a path or link, or
// an inline "[]" rule), "type" (1 to 6, see ServedRulesetType) and "group"
// (URL-safe base64; required for type 2). Loads the rule sets for this
// request alone (at most max_allowed_rulesets of them), through the
// rule-set proxy and cache, and answers writeServedRuleset's text. A missing
// url, type or needed group, a type outside 1 to 6, or rule sets whose
// texts are all empty: 400 "Invalid request!". A fetch exception passes to
// the dispatcher (500).
std::string handleGetRuleset(ServerRequest &request, ServerResponse &response);

// Arguments: "url" (URL-encoded path or link) and "type" (a RulesetFormat
// number, default 0). Answers normalizeRuleset of the fetched text, fetched
// through the rule-set proxy and cache; a source that cannot be read gives
// the empty body with status 200.
std::string handleConvert(ServerRequest &request, ServerResponse &response);
