// Reader of single SOCKS share links. A link that does not fit leaves the
// node untouched (kind Unknown); nothing is logged. Safe for concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>

// The messenger's web share address for SOCKS links ("https://t.me/socks").
extern const std::string messengerSocksAddress;

// Fills the node as SOCKS5 from a "socks://" link (base64 of "host:port",
// optional "#" remark, taken as standing at the start of the link) or from a
// messenger link (messengerSocksAddress or "tg://socks") with the arguments
// server, port, user, pass, remarks and group (the last four URL-decoded).
// Defaults: group "SocksProvider", remark "host:port". No node for an
// unusable port; the four flags are Undef.
void parseSocksLink(const std::string &link, Proxy &node);
