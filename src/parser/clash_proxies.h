// Reader of the proxy list of a Clash configuration document (YAML, loaded
// by the caller with yaml-cpp). Called by the subscription dispatch.
// Nothing is logged; safe for concurrent use on different documents.
#pragma once

#include "parser/proxy.h"

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

// Appends one node per usable entry of root's "proxies" list (or, when root
// has no "proxies" key, its "Proxy" list), in entry order, each with Id =
// its position in the list. Entry types: ss, ssr, vmess, trojan, http,
// socks5, snell (exact). Entries without a type, of another type or with a
// port outside 1-65535 are skipped. The flags "udp", "skip-cert-verify" and
// "tls" read as the booleans YAML means ("True", "yes", "on" ...).
// yaml-cpp's exceptions pass to the caller, with the nodes appended before
// them left in the list: YAML::BadSubscript for a plain text where a map or
// list is needed, YAML::TypedBadConversion for a list or map where a text is
// needed or a plugin "tls"/"mux" that is no boolean, YAML::InvalidNode when
// root holds neither list key.
void parseClashProxies(const YAML::Node &root, std::vector<Proxy> &nodes);

// Loads the text with yaml-cpp; when the root is a map holding "Proxy" or
// "proxies", appends its nodes as parseClashProxies does and returns true,
// else returns false. yaml-cpp's exceptions pass to the caller as above, and
// YAML::ParserException for a text that does not load.
bool parseClashDocument(const std::string &text, std::vector<Proxy> &nodes);
