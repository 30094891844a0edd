/*
 * Fills a Mellow configuration: endpoint lines go to "Endpoint", group lines to "EndpointGroup",
 * then the rules. fillMellowIni passes buildMellowLine to writeIniProxies with a sink that adds
 * each line to the document's current section, so "Endpoint" must be current first. The written
 * nodes then feed writeGroups. buildMellowConfig only reads the base and writes the document back.
 */
#include "generator/ini/mellow_writer.h"

#include "common/string_utils.h"
#include "common/url.h"
#include "generator/ini/ini_base.h"
#include "generator/ini/ini_groups.h"
#include "generator/ini/ini_proxy_lines.h"
#include "generator/ini/ini_rules.h"
#include "generator/links/share_link_writer.h"

namespace {

std::string vmessEndpoint(const Proxy &node, const WriterOptions &options)
{
    std::string line = "vmess1://" + node.UserId + "@" + node.Hostname + ":" + std::to_string(node.Port) + node.Path +
                       "?network=" + node.TransferProtocol;
    if (node.TransferProtocol == "ws") {
        // ws.host is written for ws even when empty; http.host only when set.
        line += "&ws.host=" + urlEncode(node.Host);
    } else if (node.TransferProtocol == "http") {
        if (!node.Host.empty())
            line += "&http.host=" + urlEncode(node.Host);
    } else if (node.TransferProtocol == "quic") {
        // The QUIC key goes out only together with a security setting.
        if (!node.QUICSecure.empty())
            line += "&quic.security=" + node.QUICSecure + "&quic.key=" + node.QUICSecret;
    }
    line += std::string("&tls=") + (node.TLSSecure ? "true" : "false");
    // servername needs both TLS and a Host. The two flags appear as "true" or "false" only when
    // the request or the node gives them.
    if (node.TLSSecure && !node.Host.empty())
        line += "&tls.servername=" + urlEncode(node.Host);
    appendGivenFlag(line, "&tls.allowinsecure=", effectiveFlag(options.skip_cert_verify_flag, node.AllowInsecure));
    appendGivenFlag(line, "&sockopt.tcpfastopen=", effectiveFlag(options.tcp_fast_open_flag, node.TCPFastOpen));
    return line;
}

std::string builtinEndpoint(const Proxy &node, const char *kind)
{
    // Every field is written even when empty, e.g. "builtin, socks, address=h, port=1080, user=,
    // pass=".
    return std::string("builtin, ") + kind + ", address=" + node.Hostname + ", port=" + std::to_string(node.Port) +
           ", user=" + node.Username + ", pass=" + node.Password;
}

IniLineResult buildMellowLine(const Proxy &node, const std::string &name, std::string &line,
                              const WriterOptions &options)
{
    switch (node.Type) {
    case ProxyKind::SS:
        // The ss link written here carries no plugin, so SS with a plugin is left out.
        if (!node.Plugin.empty())
            return IniLineResult::NotCarried;
        line = name + ", ss, " + ssLinkAddress(node);
        return IniLineResult::Written;
    case ProxyKind::VMess:
        line = name + ", vmess1, " + vmessEndpoint(node, options);
        return IniLineResult::Written;
    case ProxyKind::SOCKS5:
        line = name + ", " + builtinEndpoint(node, "socks");
        return IniLineResult::Written;
    case ProxyKind::HTTP:
        line = name + ", " + builtinEndpoint(node, "http");
        return IniLineResult::Written;
    default:
        return IniLineResult::NotCarried;
    }
}

void writeGroups(IniDocument &document, const std::vector<ProxyGroupSpec> &groups,
                 const std::vector<Proxy> &writtenNodes, const WriterOptions &options)
{
    // Not emptied, unlike the Loon and Quantumult group sections, so these lines follow the base's
    // own.
    document.currentSection = "EndpointGroup";
    for (const ProxyGroupSpec &group : groups) {
        switch (group.type) {
        case GroupKind::Select:
        case GroupKind::UrlTest:
        case GroupKind::Fallback:
        case GroupKind::LoadBalance:
            break;
        default:
            continue;
        }
        // Passing false means literal "[]" names are not taken as members.
        std::vector<std::string> members = selectIniGroupMembers(group, writtenNodes, options, false);
        // When no member is chosen the group takes every written endpoint; DIRECT is used only
        // when nothing was written.
        if (members.empty()) {
            for (const Proxy &node : writtenNodes)
                members.push_back(node.Remark);
        }
        if (members.empty())
            members.push_back("DIRECT");
        // Members are joined by ":", and every kind gets the same latency test with interval 300
        // and timeout 6.
        document.addItem(iniNoName,
                         iniSafeName(group.name) + ", " + join(members, ":") + ", latency, interval=300, timeout=6");
    }
}

} // namespace

void fillMellowIni(std::vector<Proxy> &nodes, IniDocument &document, const std::vector<RulesetContent> &rulesets,
                   const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options)
{
    // Set before writeIniProxies because its sink adds to the current section. It is not emptied,
    // so the base's endpoints stay.
    document.currentSection = "Endpoint";
    IniProxyList list;
    writeIniProxies(
        nodes, options, "Mellow", true,
        [&options](Proxy &node, const std::string &name, std::string &line) {
            return buildMellowLine(node, name, line, options);
        },
        [&document](std::string &&line) { document.addItem(iniNoName, std::move(line)); }, list);
    writeGroups(document, groups, list.writtenNodes, options);
    // The managed prefix is empty, so no rule set is turned into a service link.
    if (options.enable_rule_generator)
        appendIniRules(document, rulesets, iniClientMellow, options.overwrite_original_rules, "",
                       options.max_allowed_rules);
}

std::string buildMellowConfig(std::vector<Proxy> &nodes, const std::string &base,
                              const std::vector<RulesetContent> &rulesets, const std::vector<ProxyGroupSpec> &groups,
                              const WriterOptions &options)
{
    IniDocument document;
    // The nodes_only option plays no part in reading the base for Mellow.
    if (!readIniBase(document, base, {}, true, true, "Mellow"))
        return "";
    fillMellowIni(nodes, document, rulesets, groups, options);
    return document.toString();
}
