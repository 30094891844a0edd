// The inputs the INI-style writer tests share: one node list that holds every
// node kind (with the options that change the lines), proxy groups of every
// kind, and rule sets of every sort (inline, a local file, links in two
// formats).
#pragma once

#include "generator/rules/ruleset.h"
#include "nodes/proxy_group.h"
#include "parser/proxy.h"
#include "support/loaded_ruleset.h"

#include <ostream>
#include <string>
#include <vector>

// Short names for the request flags of the writers' line tables.
inline const TriState undef = TriState::Undef;
inline const TriState yes = TriState::True;
inline const TriState no = TriState::False;

// A row of a line table for a writer whose only request flag is
// skip-cert-verify.
struct SkipCertLineCase
{
    std::string name;
    Proxy node;
    TriState skipCertVerify;
    // The line after "node = ", or "" when the node has no line.
    std::string body;
};

inline std::ostream &operator<<(std::ostream &out, const SkipCertLineCase &line)
{
    return out << line.name;
}

inline Proxy iniNode(ProxyKind kind, const std::string &remark, const std::string &host, uint16_t port)
{
    Proxy node;
    node.Type = kind;
    node.Group = "Fixture";
    node.Remark = remark;
    node.Hostname = host;
    node.Port = port;
    return node;
}

inline Proxy iniSSNode(const std::string &remark, const std::string &plugin = "", const std::string &options = "")
{
    Proxy node = iniNode(ProxyKind::SS, remark, "ss.example.net", 8388);
    node.EncryptMethod = "aes-256-gcm";
    node.Password = "ss-secret";
    node.Plugin = plugin;
    node.PluginOption = options;
    return node;
}

inline Proxy iniSSRNode(const std::string &remark)
{
    Proxy node = iniNode(ProxyKind::SSR, remark, "198.51.100.20", 9443);
    node.EncryptMethod = "aes-128-cfb";
    node.Password = "ssr-secret";
    node.Protocol = "auth_aes128_md5";
    node.ProtocolParam = "32:abc";
    node.OBFS = "tls1.2_ticket_auth";
    node.OBFSParam = "cdn.example.net";
    return node;
}

inline Proxy iniVMessNode(const std::string &remark, const std::string &transport, bool tls)
{
    Proxy node = iniNode(ProxyKind::VMess, remark, "vmess.example.net", 443);
    node.UserId = "b831381d-6324-4d53-ad4f-8cda48b30811";
    node.EncryptMethod = "auto";
    node.TransferProtocol = transport;
    node.TLSSecure = tls;
    node.Host = "cdn.example.net";
    node.Path = "/ray";
    return node;
}

inline Proxy iniTrojanNode(const std::string &remark)
{
    Proxy node = iniNode(ProxyKind::Trojan, remark, "trojan.example.net", 443);
    node.Password = "trojan-secret";
    node.TransferProtocol = "tcp";
    node.TLSSecure = true;
    node.Host = "sni.example.net";
    return node;
}

inline Proxy iniAuthNode(ProxyKind kind, const std::string &remark, const std::string &user,
                         const std::string &password)
{
    Proxy node = iniNode(kind, remark, "auth.example.net", 3128);
    node.Username = user;
    node.Password = password;
    node.TLSSecure = kind == ProxyKind::HTTPS;
    return node;
}

// Every kind, twice the same name, a name with a comma, and options that
// change the lines: flags given on some nodes, plugins, transports.
inline std::vector<Proxy> iniFixtureNodes()
{
    std::vector<Proxy> nodes;
    nodes.push_back(iniSSNode("HK SS"));
    nodes.back().UDP = TriState::True;
    nodes.push_back(iniSSNode("HK SS obfs", "obfs-local", "obfs=http;obfs-host=obfs.example.net"));
    nodes.back().TCPFastOpen = TriState::True;
    nodes.push_back(iniSSNode("HK SS simple", "simple-obfs", "obfs-host=obfs.example.net;obfs=tls"));
    nodes.push_back(iniSSNode("JP SS v2ray", "v2ray-plugin", "mode=websocket;host=v2.example.net;path=/v2;tls"));
    nodes.push_back(iniSSRNode("US SSR"));
    nodes.push_back(iniVMessNode("JP VMess ws", "ws", true));
    nodes.back().Edge = "edge.example.net";
    nodes.back().TLS13 = TriState::True;
    nodes.push_back(iniVMessNode("SG VMess tcp", "tcp", false));
    nodes.back().AlterId = 64;
    nodes.back().EncryptMethod = "aes-128-gcm";
    nodes.push_back(iniVMessNode("SG VMess h2", "h2", true));
    nodes.push_back(iniTrojanNode("US Trojan"));
    nodes.back().AllowInsecure = TriState::True;
    Proxy snell = iniNode(ProxyKind::Snell, "KR Snell", "snell.example.net", 6160);
    snell.Password = "snell-psk";
    snell.SnellVersion = 2;
    snell.OBFS = "http";
    snell.Host = "obfs.example.net";
    nodes.push_back(snell);
    nodes.push_back(iniAuthNode(ProxyKind::HTTP, "DE HTTP", "user", "http-secret"));
    nodes.push_back(iniAuthNode(ProxyKind::HTTPS, "DE HTTPS", "user", "https-secret"));
    nodes.back().AllowInsecure = TriState::False;
    nodes.push_back(iniAuthNode(ProxyKind::SOCKS5, "NL SOCKS5", "user", "socks-secret"));
    nodes.push_back(iniSSNode("HK SS"));
    nodes.push_back(iniTrojanNode("TW, Taipei"));
    nodes.push_back(iniNode(ProxyKind::Unknown, "Broken", "broken.example.net", 1));
    return nodes;
}

inline ProxyGroupSpec iniGroup(const std::string &name, GroupKind kind, std::vector<std::string> rules)
{
    ProxyGroupSpec group;
    group.name = name;
    group.type = kind;
    group.rule = std::move(rules);
    if (kind == GroupKind::UrlTest || kind == GroupKind::Fallback || kind == GroupKind::LoadBalance) {
        group.url = "http://probe.example.net/generate_204";
        group.interval = 300;
    }
    return group;
}

// A group of every kind; two of them select nothing or only a built-in
// policy, which some clients write as an alias.
inline std::vector<ProxyGroupSpec> iniFixtureGroups()
{
    std::vector<ProxyGroupSpec> groups;
    groups.push_back(iniGroup("Proxy", GroupKind::Select, {"[]Auto", "[]DIRECT", ".*"}));
    groups.push_back(iniGroup("Auto", GroupKind::UrlTest, {".*"}));
    groups.back().tolerance = 50;
    groups.back().timeout = 5;
    groups.push_back(iniGroup("Fallback", GroupKind::Fallback, {"!!TYPE=VMESS|TROJAN!!.*"}));
    groups.push_back(iniGroup("Balance", GroupKind::LoadBalance, {"^(HK|JP)"}));
    groups.push_back(iniGroup("Blocked", GroupKind::Select, {"[]REJECT"}));
    groups.push_back(iniGroup("Nothing", GroupKind::Select, {"^ZZ"}));
    groups.push_back(iniGroup("Chain", GroupKind::Relay, {".*"}));
    groups.push_back(iniGroup("Home WiFi", GroupKind::Ssid, {"Proxy", "HomeNet=DIRECT", "OfficeNet=Auto"}));
    return groups;
}

// The local rule-set file, relative to the tests folder.
inline const std::string iniRulesFile = "fixtures/generator/ini/rules.list";

inline RulesetContent iniRuleset(const std::string &group, const std::string &configuredUrl,
                                 const std::string &fetchPath, RulesetFormat format, const std::string &text,
                                 int32_t interval = 0)
{
    RulesetContent ruleset = loadedRuleset(group, text, format, fetchPath);
    ruleset.configured_url = configuredUrl;
    ruleset.refresh_interval = interval;
    return ruleset;
}

// Inline rules, the local file (its text as loading read it), a Surge list
// and a Quantumult X list behind links.
inline std::vector<RulesetContent> iniFixtureRulesets(const std::string &localText)
{
    std::vector<RulesetContent> rulesets;
    rulesets.push_back(inlineRule("DIRECT", "GEOIP,CN"));
    rulesets.push_back(iniRuleset("DIRECT", iniRulesFile, iniRulesFile, RulesetFormat::Surge, localText, 86400));
    rulesets.push_back(iniRuleset("Proxy", "https://rules.example.net/surge.list",
                                  "https://rules.example.net/surge.list", RulesetFormat::Surge,
                                  "DOMAIN-KEYWORD,tracker\nIP-CIDR6,2001:db8:2::/48\n", 43200));
    rulesets.push_back(iniRuleset("Proxy", "quanx:https://rules.example.net/quanx.list",
                                  "https://rules.example.net/quanx.list", RulesetFormat::Quanx,
                                  "host-suffix, example.org, proxy\nip6-cidr, 2001:db8:1::/48, proxy\n"));
    rulesets.push_back(inlineRule("Proxy", "MATCH"));
    return rulesets;
}
