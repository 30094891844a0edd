// The profile writer of the Quantumult X client: [server_local] gets one
// line per node, [policy] one line per proxy group, the rules go to
// [filter_local] and [filter_remote], and the script and rewrite downloads
// of the base are pointed at the service's "/qx-script" and "/qx-rewrite"
// endpoints. In node-list mode the answer is the server lines alone. Runs on
// the request's thread.
#pragma once

#include "common/ini_document.h"
#include "generator/rules/ruleset.h"
#include "generator/writer_options.h"
#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <string>
#include <vector>

// Fills document:
// - [server_local] is emptied and gets one line per node, named by
//   writeIniProxies and ending in ", tag=" + name: HTTP and HTTPS, Trojan,
//   VMess (method "auto" becomes "chacha20-ietf-poly1305" in the caller's
//   node), SSR and SS with no plugin, "simple-obfs", "obfs-local" or
//   "v2ray-plugin" (whose options are moved into the caller's node: Plugin
//   "ws" or "wss", Host, Path, TLSSecure only for an option that is exactly
//   "tls"); other nodes are left out. Options fast-open, udp-relay and,
//   for Trojan and HTTP with TLS, tls-verification, when given;
// - unless nodes_only: [policy] is emptied and gets "word=name, members"
//   per group (static, url-latency-benchmark, available, round-robin, ssid;
//   static for a group of one member, "direct" when none), with the img-url
//   option of the base's line for that group carried over; appendIniRules
//   for Quantumult X with enable_rule_generator; and, when quanx_device_id
//   is set, the script links of [rewrite_local] and the links of
//   [rewrite_remote] become the service's links under
//   managed_config_prefix.
void fillQuantumultXIni(std::vector<Proxy> &nodes, IniDocument &document, const std::vector<RulesetContent> &rulesets,
                        const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options);

// Splits a script rewrite line, "^(.*? url script-.*? )(.*?)$" matched by
// the whole line, into head (up to and including the blank after the script
// type) and link; false, with both untouched, for any other line.
bool splitScriptRewrite(const std::string &line, std::string &head, std::string &link);

// The service's link that serves the script at link stamped for the device:
// prefix + "/qx-script?id=" + device + "&url=" + base64UrlEncode(link).
std::string serviceScriptLink(const std::string &prefix, const std::string &device, const std::string &link);

// Returns the profile: the base, read outside node-list mode, filled by
// fillQuantumultXIni. In node-list mode: the server lines joined by "\n".
// A base that cannot be read gives the empty text and logs "QuantumultX base
// loader failed with error: " at level 1.
std::string buildQuantumultXConfig(std::vector<Proxy> &nodes, const std::string &base,
                                   const std::vector<RulesetContent> &rulesets,
                                   const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options);
