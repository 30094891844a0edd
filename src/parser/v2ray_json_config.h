// Reader of V2Ray JSON client configurations: a V2Ray core file (root
// member "outbounds") gives the VMess node of its first outbound's first
// server; a v2rayN client file gives one VMess, SS or SOCKS5 node per entry
// of its "vmess" array, grouped by its "subItem" subscriptions. Called by the
// configuration dispatch. Nothing is logged; safe for concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>
#include <vector>

// Appends the nodes it reads. A text that does not parse as a JSON object
// gives no node; so does an entry (or the core server) whose port is outside
// 1-65535. v2rayN nodes get Id = their position in the list; the core node
// keeps Id 0. Members the file must have, or that must be of one kind, raise
// std::runtime_error("rapidjson assertion failed"); a "configType" text that
// is no number raises std::invalid_argument / std::out_of_range ("stoi").
// Either leaves the reader with the nodes appended so far in the list.
void parseV2RayJsonConfig(std::string text, std::vector<Proxy> &nodes);
