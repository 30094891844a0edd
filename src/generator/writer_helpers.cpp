/*
 * Maps node kinds and group kinds to their texts, and makes remarks unique through a UsedNames
 * record that each writer owns and fills with addUsedName.
 */
#include "generator/writer_helpers.h"

std::string proxyKindName(ProxyKind kind)
{
    switch (kind) {
    case ProxyKind::SS:
        return "SS";
    case ProxyKind::SSR:
        return "SSR";
    case ProxyKind::VMess:
        return "VMess";
    case ProxyKind::Trojan:
        return "Trojan";
    case ProxyKind::Snell:
        return "Snell";
    case ProxyKind::HTTP:
        return "HTTP";
    case ProxyKind::HTTPS:
        return "HTTPS";
    case ProxyKind::SOCKS5:
        return "SOCKS5";
    default:
        return "Unknown";
    }
}

std::string groupKindName(GroupKind kind)
{
    switch (kind) {
    case GroupKind::Select:
        return "select";
    case GroupKind::UrlTest:
        return "url-test";
    case GroupKind::Fallback:
        return "fallback";
    case GroupKind::LoadBalance:
        return "load-balance";
    case GroupKind::Relay:
        return "relay";
    case GroupKind::Ssid:
        return "ssid";
    default:
        return "";
    }
}

void addUsedName(UsedNames &used, const std::string &name)
{
    used.names.insert(name);
}

std::string uniqueRemark(std::string &remark, UsedNames &used, bool quoteComma)
{
    // Quoting comes first, so the quoted form is the one that is checked and numbered: a used
    // "a,b" becomes "\"a,b\" 2".
    if (quoteComma && remark.find(',') != std::string::npos)
        remark = "\"" + remark + "\"";
    if (used.names.count(remark) == 0)
        return remark;
    // Names only grow, so a counter whose name was taken stays taken: the
    // search for this remark can go on where the last one stopped.
    uint64_t &counter = used.nextCounter.try_emplace(remark, 2).first->second;
    std::string candidate = remark + " " + std::to_string(counter);
    while (used.names.count(candidate) != 0) {
        ++counter;
        candidate = remark + " " + std::to_string(counter);
    }
    remark = candidate;
    return candidate;
}
