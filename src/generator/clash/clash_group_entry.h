// One configured proxy group as an entry of a Clash group list. Used by the
// Clash writer on the request's thread.
#pragma once

#include "generator/writer_options.h"
#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <string>
#include <vector>

// False for the groups a Clash profile leaves out: kind Ssid and any kind
// value outside Select to Relay.
bool clashGroupWritable(const ProxyGroupSpec &group);

// The members of a group, chosen among writtenNodes by the group's rules in
// order (selectGroupMembers, literal names allowed); for a group naming no
// providers the single member "DIRECT" when nothing matched. Throws only
// what group member selection throws.
std::vector<std::string> clashGroupMembers(const ProxyGroupSpec &group, const std::vector<Proxy> &writtenNodes,
                                           const WriterOptions &options);

// Writes into entry (a ClashTreeEntry or a ClashTextEntry, see
// clash_entry.h) a group that clashGroupWritable accepts: "name", "type"
// (groupKindName) and the keys of the kind: url-test, fallback and
// load-balance get "url" (also when empty) and "interval" and "tolerance"
// when above 0; url-test and load-balance "lazy" when given, load-balance
// first its "strategy". Then "disable-udp" when given. A group naming
// providers gets "use" and, when it has members, "proxies"; any other group
// gets "proxies". The timeout is never written.
template <typename Entry>
void writeClashGroupEntry(const ProxyGroupSpec &group, const std::vector<std::string> &members, Entry &entry);
