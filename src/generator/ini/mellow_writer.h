// The Mellow profile writer (target "mellow"): the endpoints (SS without
// plugin, VMess, SOCKS5, HTTP) go to the section "Endpoint", the proxy groups
// to "EndpointGroup" and the generated rules to "RoutingRule" of the base
// configuration, read as an INI document. Runs on the request's thread; takes
// no lock.
#pragma once

#include "common/ini_document.h"
#include "generator/rules/ruleset.h"
#include "generator/writer_options.h"
#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <string>
#include <vector>

// Adds to document, whose current section it changes:
// - to "Endpoint", one bare line per node Mellow can carry, named as every
//   INI-style writer names its nodes (writeIniProxies: type prefix, comma
//   quoting, unique names; the caller's Remark keeps the name): "N, ss,
//   ss://..." (SS without plugin), "N, vmess1, vmess1://uuid@host:port[path]
//   ?network=..." with the transport's host, TLS and the given flags, or "N,
//   builtin, socks|http, address=.., port=.., user=.., pass=..";
// - to "EndpointGroup", for each select, url-test, fallback and load-balance
//   group, "name, " + members joined by ":" + ", latency, interval=300,
//   timeout=6", members chosen among the endpoints by the group's rules
//   without literal "[]" names; none chosen gives every endpoint, no
//   endpoint "DIRECT";
// - with enable_rule_generator, the rules (appendIniRules for Mellow, without
//   managed prefix).
// Throws what group member selection and the rule-set futures throw.
void fillMellowIni(std::vector<Proxy> &nodes, IniDocument &document, const std::vector<RulesetContent> &rulesets,
                   const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options);

// The profile: base read as an INI document keeping bare lines, filled by
// fillMellowIni and written back. A base that does not parse (the empty text
// included) logs "Mellow base loader failed with error: " and the reason at
// level 1 and gives the empty text, with the nodes untouched.
std::string buildMellowConfig(std::vector<Proxy> &nodes, const std::string &base,
                              const std::vector<RulesetContent> &rulesets, const std::vector<ProxyGroupSpec> &groups,
                              const WriterOptions &options);
