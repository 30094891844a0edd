// A reader of the proxy list of a Clash document over libyaml's event
// parser, which builds no node tree: the subscription dispatch tries it
// before loading the document with yaml-cpp. It reads only documents it is
// sure yaml-cpp reads alike; any other one is left to the yaml-cpp reader.
// Nothing is logged; safe for concurrent use on different documents.
#pragma once

#include "parser/proxy.h"

#include <string>
#include <vector>

// For a text that parseClashDocument reads as a Clash document, appends
// exactly the nodes it appends and returns true. Returns false, with nodes as
// they were, for any text it is not sure of: not such a map, a parse error,
// anchors, aliases, tags, directives, several documents, complex, null or
// repeated keys, multi-line or escaped scalars, block scalars, tabs, unusual
// line breaks, explicit keys, flow collections that yaml-cpp reads otherwise,
// nesting deeper than 16, more than 1024 values in one entry, and any entry
// on which parseClashDocument would raise.
bool readClashProxiesFromEvents(const std::string &text, std::vector<Proxy> &nodes);
