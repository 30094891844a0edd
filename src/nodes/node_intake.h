// Node intake: turns one source link of a conversion into nodes appended to
// the request's list. A link is a "script:" link (the user's "parse" turns it
// into another link), the placeholder "nullnode", a single share link, a
// subscription or client configuration to download, or, for trusted
// requests, a local file; any of them may carry "tag:<group>," in front.
// Runs on the request's thread and keeps nothing between calls.
#pragma once

#include "common/header_map.h"
#include "common/regex_rule.h"
#include "nodes/script_use.h"
#include "parser/proxy.h"

#include <cstdint>
#include <string>
#include <vector>

// What intake needs besides the link. The caller owns everything it points
// to for the length of the request; intake writes only userinfo_out.
struct IntakeOptions
{
    // Proxy for subscription downloads, passed to the download unchanged.
    std::string proxy;
    // The request's node-matching rules (node_filter.h).
    std::vector<std::string> exclude_remarks;
    std::vector<std::string> include_remarks;
    // Traffic and expiry rules that derive subscription information from
    // node remarks.
    std::vector<RegexRule> stream_rule;
    std::vector<RegexRule> time_rule;
    // Receives the subscription information in the "Subscription-UserInfo"
    // header form; the last source that yields some wins.
    std::string userinfo_out;
    // The request is trusted with local files; an untrusted one has a local
    // source skipped with a warning.
    bool trusted = false;
    // Forwarded with every subscription download.
    HeaderMap client_headers;
    // Downloads connect to public addresses only (see FetchOptions).
    bool public_addresses_only = false;
    // The request's scripts. Whether it may run them (a "script:" link) is
    // decided by the conversion endpoint by a rule stricter than trusted.
    RequestScripts scripts;
    // The cache age of subscription downloads in seconds (0: no cache): the
    // cache_subscription of the settings record the request took.
    int32_t cache_subscription = 60;
};

// Appends the nodes of one link and returns 0, or returns -1 and leaves the
// list as it was. Downloaded and local sources derive the subscription
// information from all their nodes, then pass the include and exclude rules
// (node_filter.h), which number the kept nodes; single share links and the
// placeholder are taken as they are. groupId (0, 1, 2 ... for the request's
// links, -1, -2 ... for inserted ones) becomes every appended node's GroupId,
// except the placeholder's, which is 0. Logs its steps at the verbose level.
// A script failure is reported to the error stream and the link goes on
// unchanged; a document reader's exception passes to the caller.
int collectNodesFromLink(std::string link, std::vector<Proxy> &nodes, int32_t groupId, IntakeOptions &options);

// Appends the nodes of the client configuration or subscription in the file
// (any readable path); true when the list is not empty afterwards.
bool loadNodesFromFile(const std::string &path, std::vector<Proxy> &nodes);
