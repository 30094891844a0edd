// The entry points of subscription parsing: they decide which reader
// handles a share link, a subscription document or a client configuration
// file. Node intake calls them. They neither log nor write Id or GroupId
// themselves (the document readers number their nodes), and work only on
// their arguments: safe for concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>
#include <vector>

// Fills the node from one share link, by the first scheme text the link
// contains anywhere ("ssr://", "vmess://", "vmess1://", "ss://", "socks://",
// the messenger's SOCKS and HTTP links, "Netch://", "trojan://"), else, for
// a link beginning with "https://", "http://" or "data:", as an HTTP(S)
// link. A link that no reader accepts leaves the node as it was.
void parseShareLink(const std::string &link, Proxy &node);

// Appends the nodes of a subscription document: an "ssd://" subscription, a
// Clash YAML document with a "proxies" (or "Proxy") list, a Surge-style
// "[Proxy]" section or Quantumult X server lines, or share links one per
// line (or separated by spaces), as plain text or in base64 (white space in
// the base64 text is ignored). A YAML document that does not load raises
// yaml-cpp's exception; the readers' exceptions (YAML conversion errors,
// std::runtime_error "rapidjson assertion failed") pass through as well.
void parseSubscriptionText(const std::string &text, std::vector<Proxy> &nodes);

// Picks the JSON client-configuration reader by the quoted keys the text
// holds ("version", "serverSubscribes", "uiItem", vnext, "proxy_apps",
// "idInUse", "local_address" with "local_port", "ModeFileNameType"), else
// reads the text as a subscription document. Returns true when the list is
// not empty afterwards (nodes it held before count too). Exceptions of the
// readers pass through.
bool parseConfigText(const std::string &text, std::vector<Proxy> &nodes);
