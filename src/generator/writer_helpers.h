// Small helpers every profile writer shares: the display name of a node
// kind, the configuration word of a group kind, and the rule that makes node
// names unique within one profile (the texts of a TriState are in
// common/tri_state.h). Pure functions
// apart from the UsedNames a writer owns; safe for concurrent use on
// different UsedNames.
#pragma once

#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

// "SS", "SSR", "VMess", "Trojan", "Snell", "HTTP", "HTTPS", "SOCKS5"; any
// other value "Unknown".
std::string proxyKindName(ProxyKind kind);

// "select", "url-test", "fallback", "load-balance", "relay", "ssid"; any
// other value the empty text.
std::string groupKindName(GroupKind kind);

// The names one writer has given so far in a profile. Names are only ever
// added, which is what lets uniqueRemark remember where to go on counting.
struct UsedNames
{
    std::unordered_set<std::string> names;
    // Per remark that was met already taken: the lowest counter that may
    // still give a free name. Only uniqueRemark touches it.
    std::unordered_map<std::string, uint64_t> nextCounter;
};

// Records a name the writer has written.
void addUsedName(UsedNames &used, const std::string &name);

// Makes remark unique among the used names and returns it (remark is set to
// the same text). With quoteComma a remark holding a comma is first put in
// double quotes. A remark already used becomes remark + " 2", " 3", ... (the
// first free one; the number goes outside the quotes, and every candidate is
// built from the remark itself). The name is not added to used. Amortised
// constant time per call, also for many equal remarks.
std::string uniqueRemark(std::string &remark, UsedNames &used, bool quoteComma);
