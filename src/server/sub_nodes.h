// The third stage of a conversion request: every source link and every
// configured insert link becomes nodes through node intake, in one ordered
// list that the request's filter script, group name and the final node pass
// have worked on. Runs on the request's thread; downloads happen here, one
// link after the other.
#pragma once

#include "common/header_map.h"
#include "config/settings.h"
#include "parser/proxy.h"
#include "server/sub_arguments.h"
#include "server/sub_settings.h"

#include <string>
#include <vector>

// Collects and prepares the request's nodes. Adds "Subscription-UserInfo"
// to responseHeaders when intake found subscription information and the
// request wants it. Returns false, with errorBody set, when a link yields
// nothing and failed links are not skipped, or when no link yields a node.
bool collectRequestNodes(const SubRequest &request, const PreferenceSettings &settings,
                         RequestSettings &requestSettings, HeaderMap &responseHeaders, std::vector<Proxy> &nodes,
                         std::string &errorBody);

// The links of a "|"-separated list with its "!!import:" entries expanded:
// empty pieces dropped, imports read as a request of that trust may (links
// of an untrusted one keep to public addresses when the service listens
// beyond loopback).
std::vector<std::string> sourceLinks(const std::string &text, bool trusted, const PreferenceSettings &settings);

// Runs the filter script over the nodes: its "filter" is called once per
// node, in order, and a true answer drops the node. The script text may be
// "path:" and a file. Any script error is reported to the error stream and
// leaves the list as it was. Nothing happens without a script context.
void runFilterScript(const std::string &script, std::vector<Proxy> &nodes, RequestSettings &requestSettings);
