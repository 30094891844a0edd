// Readers of the JSON configuration files of SS and SSR clients. The
// configuration dispatch picks one by the keys it finds in the text. Each
// appends SS, SSR or SOCKS5 nodes with every flag Undef and Id = the node's
// position in the list (except the single-server SSR form, whose node keeps
// Id 0). A text that does not parse as the expected JSON gives no node, and
// so does a server whose port is outside 1-65535. A list or required member
// that is missing or of the wrong kind raises
// std::runtime_error("rapidjson assertion failed"), leaving the nodes
// appended before it in the list. Nothing is logged; safe for concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>
#include <vector>

// An SS client file or an SIP008 document: the "servers" list when the root
// has both "version" and "servers", else "configs". The group is the root's
// "remarks", else "SSProvider"; a server without "remarks" is named
// "server:port".
void parseSSJsonConfig(std::string text, std::vector<Proxy> &nodes);

// An SSR client file: the single-server form (root with "local_address" and
// "local_port"; named "server:port", an SS node when its cipher, obfs and
// protocol are plain SS ones), or the "configs" list, always SSR, group
// "group" else "SSRProvider".
void parseSSRJsonConfig(std::string text, std::vector<Proxy> &nodes);

// A JSON array of SS profiles; entries without "server" are skipped. A text
// that is no array raises the JSON assertion error.
void parseSSProfileArray(std::string text, std::vector<Proxy> &nodes);

// A "configs" list whose entries carry a numeric "type": 5 SOCKS5, 6 SS or
// SSR (SS for an SS cipher with protocol "origin" and obfs "plain"); other
// types are skipped. Every member a type needs is required.
void parseTypedServerConfig(std::string text, std::vector<Proxy> &nodes);
