// One configured proxy group as an entry of a Clash group list. Used by the
// Clash writer on the request's thread.
#pragma once

#include "generator/writer_options.h"
#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <yaml-cpp/yaml.h>

#include <vector>

// Fills entry (a new map) with "name", "type" (groupKindName) and the keys
// of the kind: url-test, fallback and load-balance get "url" (also when
// empty) and "interval" and "tolerance" when above 0; url-test and
// load-balance "lazy" when given, load-balance first its "strategy". Then
// "disable-udp" when given. The members are chosen among writtenNodes by
// the group's rules in order (selectGroupMembers, literal names allowed):
// a group naming providers gets "use" and, when it has members, "proxies";
// any other group gets "proxies", the single member "DIRECT" when nothing
// matched. The timeout is never written. Returns false, with entry to be
// dropped, for kind Ssid and any kind value outside Select to Relay.
// Throws only what group member selection throws.
bool fillClashGroupEntry(const ProxyGroupSpec &group, const std::vector<Proxy> &writtenNodes,
                         const WriterOptions &options, YAML::Node &entry);
