// The input every profile writer's benchmark shares: 10,000 nodes of mixed
// kinds, 30 proxy groups choosing their members by regular expressions, and
// 30,000 rules from ten rule sets plus an inline final rule. Built the same
// way on every call (fixed random seed).
#pragma once

#include "config/settings.h"
#include "parser/proxy.h"

#include <benchmark/benchmark.h>

#include <vector>

// Nine kinds in turn: SS (with and without obfs), SSR, VMess over ws, tcp
// and grpc, Trojan, HTTP, SOCKS5 and Snell. Remarks repeat now and then, so
// unique naming has work to do.
std::vector<Proxy> makeNodes();

// Thirty groups of the four kinds with members; most choose by expression
// over the whole list, some through a selector, some start with a literal.
std::vector<ProxyGroupSpec> makeGroups();

// Ten rule sets of Surge lines (domain suffixes, CIDRs without resolving,
// keywords, a comment and a blank line now and then) and "[]FINAL".
std::vector<RulesetContent> makeRulesets();

// The process's peak resident size in MB, and as the counter "maxrss_MB".
double peakResidentMB();
void reportPeakMemory(benchmark::State &state);
