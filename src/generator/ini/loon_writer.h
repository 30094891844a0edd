// The profile writer of the Loon client: like the Surge writer it keeps the
// base's sections and rebuilds [Proxy] and [Proxy Group], in Loon's own line
// syntax (comma-separated without blanks, fewer options), and its rules go
// to [Rule] and [Remote Rule]. Runs on the request's thread.
#pragma once

#include "generator/rules/ruleset.h"
#include "generator/writer_options.h"
#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <string>
#include <vector>

// Returns the Loon profile:
// - nodes in order become "name = body" lines in [Proxy], named by
//   writeIniProxies: SS (plugin options "obfs" and "obfs-host" taken by
//   name; only the "simple-obfs" and "obfs-local" plugins), SSR, VMess over
//   "tcp" or "ws" (the method "auto" becomes "chacha20-ietf-poly1305" in the
//   caller's node), Trojan and HTTP; other kinds are left out. VMess and
//   Trojan carry ",skip-cert-verify:1|0" when the request or node gives it;
// - groups (select, url-test, fallback, and ssid with at least two rules)
//   become lines in [Proxy Group], members chosen among the nodes written,
//   "DIRECT" when none;
// - with enable_rule_generator, appendIniRules for Loon.
// In node-list mode only the node lines, each ended by "\n"; names are then
// not recorded, so equal names stay equal. A base that cannot be read
// (outside node-list mode) gives the empty text and logs "Loon base loader
// failed with error: " at level 1. The Remarks of the caller's nodes keep
// the names given.
std::string buildLoonConfig(std::vector<Proxy> &nodes, const std::string &base,
                            const std::vector<RulesetContent> &rulesets, const std::vector<ProxyGroupSpec> &groups,
                            const WriterOptions &options);
