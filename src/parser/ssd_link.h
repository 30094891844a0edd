// Reader of SSD subscriptions: "ssd://" followed by the base64 (standard or
// URL-safe, padding optional) of a JSON document with the provider's name
// ("airport"), server defaults ("port", "encryption", "password", "plugin",
// "plugin_options"), traffic and expiry figures and a "servers" array (or
// object of servers). Called by the subscription dispatch. Nothing is
// logged; safe for concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>
#include <vector>

// Appends one SS node per server, in order, with group "airport" (empty
// when absent), remark "remarks" (no default), every flag Undef and Id = its
// position in the list; a server's non-empty values replace the document's
// defaults. A text that does not decode to a JSON object with "servers", and
// a server whose port is outside 1-65535, give no node. A server that is no
// object or lacks "server" raises std::runtime_error("rapidjson assertion
// failed"), leaving the nodes appended before it in the list.
void parseSSDLink(std::string link, std::vector<Proxy> &nodes);
