// Building nodes by remark and reading their remarks back, for the node
// tests that check which nodes are kept and in what order.
#pragma once

#include "parser/proxy.h"

#include <cstdint>
#include <string>
#include <vector>

inline Proxy node(const std::string &remark, ProxyKind type = ProxyKind::SS, uint16_t port = 0)
{
    Proxy result;
    result.Remark = remark;
    result.Type = type;
    result.Port = port;
    return result;
}

inline std::vector<std::string> remarksOf(const std::vector<Proxy> &nodes)
{
    std::vector<std::string> remarks;
    for (const Proxy &each : nodes)
        remarks.push_back(each.Remark);
    return remarks;
}
