// Readers of single "ss://" and "ssr://" share links. Each takes the scheme
// as standing at the very start of the link and drops it by length. A link
// that does not fit leaves the node untouched (kind Unknown); nothing is
// logged. Safe for concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>

// Fills the node as SS from a SIP002 link ("ss://" userinfo "@" host ":" port
// ["/"] ["?" args] ["#" remark]) or a legacy link (base64 of
// "method:password@host:port"). The userinfo is base64 of "method:password",
// or that text itself, percent-encoded, when it holds ":" after a non-empty
// method. A "plugin" argument gives Plugin and, after its first ";",
// PluginOption; "group" is base64. Defaults: group "SSProvider", remark
// "host:port". No node for an unusable port.
void parseSSLink(const std::string &link, Proxy &node);

// Fills the node from an SSR link (base64 of
// "host:port:protocol:method:obfs:base64(password)" with optional
// "/?obfsparam=&protoparam=&remarks=&group=" arguments, each base64). An SS
// cipher with obfs ""/"plain" and protocol ""/"origin" gives an SS node
// instead. Defaults: group "SSRProvider", remark "host:port". No node for an
// unusable port.
void parseSSRLink(const std::string &link, Proxy &node);
