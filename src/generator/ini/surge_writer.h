// The profile writer of the Surge client (versions 2, 3 and 4) and of the
// Surfboard client, which reads the same INI-style format: the base keeps its
// sections, [Proxy] and [Proxy Group] are rebuilt from the nodes and groups,
// and the rules go to [Rule]. Runs on the request's thread; resolving the
// host names of SSR nodes blocks it.
#pragma once

#include "generator/rules/ruleset.h"
#include "generator/writer_options.h"
#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <cstdint>
#include <string>
#include <vector>

// The client version of Surfboard; Surge passes its own version number.
constexpr int32_t surfboardVersion = -3;

// The address of the module that Surge 2 loads to speak SS ("custom" lines).
constexpr const char *surgeSSModuleUrl = "https://modules.tidewrangler.example/surge/ss-module.dylib";

// Returns the profile for the client version (2, 3, 4, or surfboardVersion):
// - nodes in order become "name = body" lines in [Proxy] after a first
//   "DIRECT = direct" line, named by writeIniProxies; the version decides
//   which kinds have a line (VMess and Trojan from 4 and for Surfboard, SS
//   in its own form from 3 and for Surfboard, else as a "custom" line, SSR
//   only with surge_ssr_path, as an external program on ports from 1080 up,
//   Surfboard's own HTTPS form); a VMess transport other than "tcp" and
//   "ws", and an SS plugin other than "simple-obfs" and "obfs-local", leave
//   the node out; options end in skip-cert-verify (TLS-capable kinds), tfo
//   and udp-relay, each only when the request or the node gives it;
// - groups become lines in [Proxy Group] (select, url-test, fallback,
//   load-balance except for Surfboard, ssid), members chosen among the nodes
//   written, "DIRECT" when none; a group whose only member is DIRECT, REJECT
//   or REJECT-TINYGIF becomes the line "name = direct|reject|reject-tinygif"
//   at the end of [Proxy] instead; an ssid group without rules is left out;
// - with enable_rule_generator, appendIniRules with the version as client.
// In node-list mode only the node lines, each ended by "\n", with no DIRECT
// line (the base may then be unreadable). A base that cannot be read gives
// the empty text and logs "Surge base loader failed with error: " at level 1.
// The Remarks of the caller's nodes keep the names given.
std::string buildSurgeConfig(std::vector<Proxy> &nodes, const std::string &base,
                             const std::vector<RulesetContent> &rulesets, const std::vector<ProxyGroupSpec> &groups,
                             int32_t clientVersion, const WriterOptions &options);
