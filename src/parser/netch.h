// Readers of Netch servers: a "Netch://" share link carries one server
// object (members Type, Group, Remark, Hostname, Port, ...) in base64, a
// Netch settings file holds such objects in its "Server" array. Called by
// the link and configuration dispatch. Nothing is logged; safe for
// concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>
#include <vector>

// Fills the node from the link (its first 8 characters are taken as the
// scheme). Types: SS, SSR (an SS node when its cipher, obfs and protocol
// are plain SS ones), VMess, Socks5, HTTP, HTTPS, Trojan, Snell. The node is
// left untouched for a payload that is no JSON object, an unknown Type or a
// port outside 1-65535. Group defaults to the kind's group, Remark to
// "Hostname:Port".
void parseNetchLink(const std::string &link, Proxy &node);

// Appends one node per element of the settings file's "Server" array, each
// read as a link would be and numbered Id = list size on entry + index; an
// element that gives no node is appended unfilled (kind Unknown). A text
// that is no JSON object, or has no "Server", adds nothing; a "Server" that
// is no array raises std::runtime_error("rapidjson assertion failed").
void parseNetchConfig(const std::string &text, std::vector<Proxy> &nodes);
