// The SS server list of the target "sssub": a JSON array with one object per
// SS node (and per SSR node that is plain SS) in the SIP008 member names,
// each followed by the members of the operator's base object. Logs through
// the system log; safe for concurrent use on different node lists.
#pragma once

#include "parser/proxy.h"

#include <string>
#include <vector>

// "[" + the compact server objects joined by "," + "]": "remarks", "server",
// "server_port" (a number), "method", "password", "plugin", "plugin_opts",
// then the members of the base object in its order. A member the base names
// like one of these, or twice, is written once: at its first place, with the
// base's last value. An SS node's Plugin "simple-obfs" becomes "obfs-local" in
// the caller's list. A base that is empty or white space counts as "{}"; one
// that is not strict JSON is logged at level 1 as "SIP008 base loader failed
// with error: " + the parser's message + " (" + offset + ")" and left out, as
// is one nested deeper than 256 levels. Throws std::runtime_error("rapidjson
// assertion failed") for a base that is JSON but not an object.
std::string buildSIP008Config(const std::string &base, std::vector<Proxy> &nodes);
