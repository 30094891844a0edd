// Readers of single VMess share links in their five shapes. Every reader
// ends in fillVMessNode with group "V2RayProvider" (the Quantumult line may
// name another) and the four flags Undef. A link that does not fit leaves the
// node untouched (kind Unknown), so callers see success as kind VMess; nothing
// is logged. Safe for concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>

// Tells the shape apart and reads it: "vmess://" + URL-safe base64 + "?"
// query, the URI form with "@", "vmess1://" with "?", and otherwise the text
// without every "vmess://"/"vmess1://", base64-decoded: a Quantumult line
// "name = vmess, ..." when the whole text is one line holding " = " and does
// not start with "{", else a JSON object (v2rayN form; cipher "auto", remark
// "ps" without default). A node needs a usable port.
void parseVMessLink(const std::string &link, Proxy &node);

// "vmess://" + base64("cipher:uuid@host:port") + "?" arguments remarks,
// obfs ("websocket": obfsParam, path; empty: network, wsHost, wspath),
// tls ("1" only) and aid (default "0").
void parseVMessBase64QueryLink(const std::string &link, Proxy &node);

// "vmess://net[+tls]:uuid-alterid@host:port[/?query][#remark]" with a
// lower-case uuid; tcp/kcp read "type", ws/http read "host" and "path", quic
// reads "type", "security" and "key".
void parseVMessUuidLink(const std::string &link, Proxy &node);

// "vmess1://uuid@host:port[/path]?query[#remark]" with the arguments
// network, tls ("true" only) and ws.host; the remark is not URL-decoded.
void parseVMess1Link(const std::string &link, Proxy &node);

// A decoded Quantumult line: name = vmess, host, port, cipher, "uuid",
// key=value options (obfs, obfs-path, obfs-header, tls-host, over-tls, group).
void parseQuantumultVMessLine(const std::string &line, Proxy &node);
