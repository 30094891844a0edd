// Sample nodes of every kind with the fields their writers read, and a group
// record, for the writer tests: each kind's list covers the options and
// transports its writers tell apart.
#pragma once

#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A copy of node with change applied, so a table row can state only how it
// differs from a sample node.
inline Proxy with(Proxy node, const std::function<void(Proxy &)> &change)
{
    change(node);
    return node;
}

// A node of the kind with only remark, host and port set; the builders
// below start from it and set the fields of their kind.
Proxy node(ProxyKind kind, const std::string &remark, const std::string &host, uint16_t port);
Proxy ssNode(const std::string &remark, const std::string &cipher, const std::string &password,
             const std::string &plugin = "", const std::string &pluginOption = "");
Proxy ssrNode(const std::string &remark, const std::string &cipher, const std::string &protocol,
              const std::string &obfs);
Proxy vmessNode(const std::string &remark, const std::string &transport, const std::string &host = "",
                const std::string &path = "");
Proxy trojanNode(const std::string &remark, const std::string &password, const std::string &transport,
                 const std::string &host = "", const std::string &path = "");
Proxy authNode(ProxyKind kind, const std::string &remark, const std::string &user, const std::string &password);
// Lists per kind, each covering the kind's plugins, transports and flags;
// mixedNodes takes one node of four kinds.
std::vector<Proxy> ssNodes();
std::vector<Proxy> ssrNodes();
std::vector<Proxy> vmessNodes();
std::vector<Proxy> trojanNodes();
std::vector<Proxy> snellNodes();
std::vector<Proxy> httpNodes();
std::vector<Proxy> httpsNodes();
std::vector<Proxy> socks5Nodes();
std::vector<Proxy> mixedNodes();
// A group of the kind with its member rules.
ProxyGroupSpec group(const std::string &name, GroupKind kind, std::vector<std::string> rules);
