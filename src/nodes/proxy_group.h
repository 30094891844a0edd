// The record of one configured proxy group, shared by the settings, group
// member selection and every writer that writes groups.
#pragma once

#include "common/tri_state.h"

#include <cstdint>
#include <string>
#include <vector>

enum class GroupKind : int32_t
{
    Select = 0,
    UrlTest = 1,
    Fallback = 2,
    LoadBalance = 3,
    Relay = 4,
    Ssid = 5
};

enum class LoadBalanceStrategy : int32_t
{
    ConsistentHashing = 0,
    RoundRobin = 1
};

// One configured proxy group; rule holds its member rules in order.
struct ProxyGroupSpec
{
    std::string name;
    GroupKind type = GroupKind::Select;
    std::vector<std::string> rule;
    std::vector<std::string> use;
    std::string url;
    int32_t interval = 0;
    int32_t timeout = 0;
    int32_t tolerance = 0;
    LoadBalanceStrategy strategy = LoadBalanceStrategy::ConsistentHashing;
    TriState lazy = TriState::Undef;
    TriState disable_udp = TriState::Undef;
};
