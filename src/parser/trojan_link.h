// Reader of single "trojan://" share links. A link that does not fit leaves
// the node untouched (kind Unknown); nothing is logged. Safe for concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>

// Fills the node as Trojan (TLS on) from "trojan://password@host:port"
// ["?" args] ["#" remark], the scheme taken as standing at the start and the
// remark after the last "#" (URL-decoded), the password percent-decoded.
// Arguments: "sni" (else "peer") the host (percent-decoded), "tfo" and "allowInsecure" flags, "group" (URL-decoded),
// "ws=1" with "wspath" (percent-decoded) a websocket transport. Defaults: group "TrojanProvider", remark "host:port".
// No node for an unusable port.
void parseTrojanLink(const std::string &link, Proxy &node);
