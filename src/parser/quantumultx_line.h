// Reader of one Quantumult X server line ("type=host:port, key=value, ...,
// tag=name") for the types shadowsocks, vmess, http and trojan. The
// Surge-style section reader cuts the line and calls it. Nothing is logged;
// safe for concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>
#include <vector>

// type is the line's name ("shadowsocks", "vmess", "http" or "trojan"; any
// other gives false); fields are the rest of the line cut at "," (empty
// pieces dropped, not trimmed), the first one being "host:port". Options are
// cut at their first "=". Fills the fresh node through its kind's builder,
// with the kind's default group and the "tag" option (else "host:port") as
// remark, and returns true; returns false, the node untouched, when the port
// is not usable (1-65535).
bool parseQuantumultXServerLine(const std::string &type, const std::vector<std::string> &fields, Proxy &node);
