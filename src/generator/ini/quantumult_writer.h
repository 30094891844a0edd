// The profile writer of the Quantumult client (Quantumult X has its own):
// [SERVER] gets one line per node, [POLICY] one base64-encoded entry per
// proxy group, and the rules go to [TCP]. In node-list mode the answer is a
// base64-encoded list of node links instead. Runs on the request's thread.
#pragma once

#include "common/ini_document.h"
#include "generator/rules/ruleset.h"
#include "generator/writer_options.h"
#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <string>
#include <vector>

// Fills document:
// - [SERVER] is emptied and gets one line per node, named by writeIniProxies
//   (HTTP and HTTPS as "http", SOCKS5 as "socks", VMess, SSR, SS; Trojan,
//   Snell and unknown kinds are left out; a VMess method "auto" becomes
//   "chacha20-ietf-poly1305" in the caller's node); in node-list mode each
//   line is a link instead (http://, socks://, vmess:// with the line in
//   URL-safe base64, ss:// and ssr:// built from the node), and nothing else
//   is written;
// - [POLICY] is emptied and gets, per group, base64 of "name : word" (static,
//   auto, balance, round-robin; static with its first member after ", " when
//   it has one member) followed by the members one per line; ssid groups
//   give "name : wifi = " + the first rule and the cellular policy of the
//   others, and are left out without rules;
// - with enable_rule_generator, appendIniRules for Quantumult without links.
void fillQuantumultIni(std::vector<Proxy> &nodes, IniDocument &document, const std::vector<RulesetContent> &rulesets,
                       const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options);

// Returns the profile: the base, read outside node-list mode, filled by
// fillQuantumultIni. In node-list mode: the standard base64 of the links
// joined by "\n" ("" without nodes). A base that cannot be read gives the
// empty text and logs "Quantumult base loader failed with error: " at
// level 1.
std::string buildQuantumultConfig(std::vector<Proxy> &nodes, const std::string &base,
                                  const std::vector<RulesetContent> &rulesets,
                                  const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options);
