// The share-link subscription: one "ss://", "ssr://", "vmess://" or
// "trojan://" link per node, one per line, for the targets "ss", "ssr",
// "v2ray", "trojan" and "mixed". Every link reads back through the share-link
// readers as the node it came from (for the fields the link carries). Pure
// functions of their arguments: safe for concurrent use.
#pragma once

#include "generator/writer_options.h"
#include "parser/proxy.h"

#include <string>
#include <vector>

// Bit values of the kind mask; "mixed" is all four (15).
constexpr int shareLinkSS = 1;
constexpr int shareLinkSSR = 2;
constexpr int shareLinkVMess = 4;
constexpr int shareLinkTrojan = 8;

// The links of the nodes whose kind the mask selects, in list order, each
// followed by "\n"; with nodes_only that text, otherwise its standard base64
// (one padded line). When exactly one of SS and SSR is selected, a node of
// the other kind that fits (ss_crossover.h) is written in the selected form,
// an SSR node as SS without plugin and an SS node as SSR with origin/plain.
// A mask of 0 or below selects nothing; a node no selected form can carry
// adds nothing, so no link at all gives the empty text. Never fails.
std::string buildShareLinkList(const std::vector<Proxy> &nodes, int kindMask, const WriterOptions &options);

// The v2rayN JSON body of a VMess link, compact, every value a JSON string:
// "v" "2", then ps, add, port, type ("none" when empty), id, aid, net ("tcp"
// when empty), path, host, tls.
std::string buildVMessLinkJson(const std::string &ps, const std::string &add, const std::string &port,
                               const std::string &type, const std::string &id, const std::string &aid,
                               const std::string &net, const std::string &path, const std::string &host,
                               const std::string &tls);

// "ss://" + URL-safe base64 (unpadded) of "method:password" + "@" + host +
// ":" + port: the SIP002 link of an SS node up to its plugin and remark.
std::string ssLinkAddress(const Proxy &node);
