/*
 * Writes Loon profiles. buildLoonConfig reads the base, then hands buildLoonLine to
 * writeIniProxies, which names each node and collects the nodes it writes. writeGroups builds
 * [Proxy Group] from those written nodes, and appendIniRules adds the rules last. The per-kind
 * helpers append to a line already started as "name = " and report NotCarried for nodes Loon
 * cannot carry, or Unwritable when a quoted value holds a double quote. In node-list mode the
 * lines go to a text, and groups and rules are skipped.
 */
#include "generator/ini/loon_writer.h"

#include "common/ini_document.h"
#include "common/string_utils.h"
#include "generator/ini/ini_base.h"
#include "generator/ini/ini_groups.h"
#include "generator/ini/ini_proxy_lines.h"
#include "generator/ini/ini_rules.h"

namespace {

// Loon spells the certificate flag as a digit.
void appendSkipCertVerify(std::string &line, const Proxy &node, const WriterOptions &options)
{
    // The request flag wins over the node's: true gives ",skip-cert-verify:1", false
    // ",skip-cert-verify:0", and when neither is given nothing is appended.
    appendGivenFlag(line, ",skip-cert-verify:", effectiveFlag(options.skip_cert_verify_flag, node.AllowInsecure), "1",
                    "0");
}

IniLineResult addSS(const Proxy &node, std::string &line)
{
    // Only the two obfs plugins map onto Loon's obfs fields; any other plugin leaves the node out.
    if (!node.Plugin.empty() && node.Plugin != "simple-obfs" && node.Plugin != "obfs-local")
        return IniLineResult::NotCarried;
    line += "Shadowsocks," + node.Hostname + "," + std::to_string(node.Port) + "," + node.EncryptMethod + ",";
    if (!appendQuoted(line, node.Password))
        return IniLineResult::Unwritable;
    // "obfs=http;obfs-host=h" becomes "obfs=http&obfs-host=h", so getUrlArg reads it as a query
    // and the line gains ",http,h".
    if (!node.Plugin.empty() && !node.PluginOption.empty()) {
        // Taken by name, so the order of the options does not matter.
        const std::string options = replaceAll(node.PluginOption, ";", "&");
        line += "," + getUrlArg(options, "obfs");
        const std::string host = getUrlArg(options, "obfs-host");
        if (!host.empty())
            line += "," + host;
    }
    return IniLineResult::Written;
}

IniLineResult addSSR(const Proxy &node, std::string &line)
{
    line += "ShadowsocksR," + node.Hostname + "," + std::to_string(node.Port) + "," + node.EncryptMethod + ",";
    if (!appendQuoted(line, node.Password))
        return IniLineResult::Unwritable;
    // The protocol and obfs parameters sit in braces, which stay empty when a parameter is unset.
    line += "," + node.Protocol + ",{" + node.ProtocolParam + "}," + node.OBFS + ",{" + node.OBFSParam + "}";
    return IniLineResult::Written;
}

IniLineResult addVMess(Proxy &node, std::string &line, const WriterOptions &options)
{
    // Loon's VMess line knows only tcp and ws; every other transport leaves the node out.
    if (node.TransferProtocol != "ws" && node.TransferProtocol != "tcp")
        return IniLineResult::NotCarried;
    // Changes the node itself, so the caller's node keeps the new method.
    if (node.EncryptMethod == "auto")
        node.EncryptMethod = "chacha20-ietf-poly1305";
    line += "vmess," + node.Hostname + "," + std::to_string(node.Port) + "," + node.EncryptMethod + ",";
    if (!appendQuoted(line, node.UserId))
        return IniLineResult::Unwritable;
    line += std::string(",over-tls:") + (node.TLSSecure ? "true" : "false");
    // With TLS, tls-name is written even when Host is empty, giving ",tls-name:".
    if (node.TLSSecure)
        line += ",tls-name:" + node.Host;
    if (node.TransferProtocol == "ws")
        line += ",transport:ws,path:" + node.Path + ",host:" + node.Host;
    else
        line += ",transport:tcp";
    appendSkipCertVerify(line, node, options);
    return IniLineResult::Written;
}

// Resets the line to "name = ", so each kind's helper appends after it.
IniLineResult buildLoonLine(Proxy &node, const std::string &name, std::string &line, const WriterOptions &options)
{
    line = name + " = ";
    switch (node.Type) {
    case ProxyKind::SS:
        return addSS(node, line);
    case ProxyKind::SSR:
        return addSSR(node, line);
    case ProxyKind::VMess:
        return addVMess(node, line, options);
    case ProxyKind::Trojan:
        // For Trojan, tls-name is written only when Host is set.
        line += "trojan," + node.Hostname + "," + std::to_string(node.Port) + "," + node.Password;
        if (!node.Host.empty())
            line += ",tls-name:" + node.Host;
        appendSkipCertVerify(line, node, options);
        return IniLineResult::Written;
    case ProxyKind::HTTP:
        // Username and password are written even when empty, giving "http,h,80,,".
        line += "http," + node.Hostname + "," + std::to_string(node.Port) + "," + node.Username + "," + node.Password;
        return IniLineResult::Written;
    default:
        return IniLineResult::NotCarried;
    }
}

void writeGroups(IniDocument &document, const std::vector<ProxyGroupSpec> &groups,
                 const std::vector<Proxy> &writtenNodes, const WriterOptions &options)
{
    // Emptied each call, so the base's groups are replaced, not merged.
    document.currentSection = "Proxy Group";
    document.clearSection("Proxy Group");
    for (const ProxyGroupSpec &group : groups) {
        std::string line;
        switch (group.type) {
        case GroupKind::Select:
        case GroupKind::UrlTest:
        case GroupKind::Fallback: {
            // The candidate nodes are only those writeIniProxies wrote.
            std::vector<std::string> members = selectIniGroupMembers(group, writtenNodes, options);
            if (members.empty())
                members.push_back("DIRECT");
            line = groupKindName(group.type) + "," + join(members, ",");
            // url-test and fallback add the test URL and interval; select carries its members
            // only.
            if (group.type != GroupKind::Select)
                line += ",url=" + group.url + ",interval=" + std::to_string(group.interval);
            break;
        }
        case GroupKind::Ssid:
            // An ssid group needs a default plus at least one more rule, e.g. {"Proxy",
            // "Home:DIRECT"} gives the kind name + ",default=Proxy,Home:DIRECT".
            if (group.rule.size() < 2)
                continue;
            line = groupKindName(group.type) + ",default=" + group.rule.front() + "," +
                   joinRange(group.rule.begin() + 1, group.rule.end(), ",");
            break;
        default:
            continue;
        }
        // The group name goes through iniSafeName, so it cannot start a new line or section.
        document.addItem(iniNoName, iniSafeName(group.name) + " = " + line);
    }
}

} // namespace

std::string buildLoonConfig(std::vector<Proxy> &nodes, const std::string &base,
                            const std::vector<RulesetContent> &rulesets, const std::vector<ProxyGroupSpec> &groups,
                            const WriterOptions &options)
{
    IniDocument document;
    // An unreadable base ends the build with the empty text; whether the base must be read depends
    // on !nodes_only.
    if (!readIniBase(document, base, {}, true, !options.nodes_only, "Loon"))
        return "";
    IniProxyList list;
    const IniProxyLineBuilder build = [&options](Proxy &node, const std::string &name, std::string &line) {
        return buildLoonLine(node, name, line, options);
    };
    // recordNames is false because node-list mode builds no groups, so equal names stay equal.
    if (options.nodes_only) {
        std::string text;
        writeIniProxies(nodes, options, "Loon", false, build, nodeListSink(text), list);
        return text;
    }
    // currentSectionSink adds to the current section, so [Proxy] must be current, and emptied,
    // before the nodes are written.
    document.currentSection = "Proxy";
    document.clearSection("Proxy");
    writeIniProxies(nodes, options, "Loon", true, build, currentSectionSink(document), list);
    // Needs list.writtenNodes, so it must come after writeIniProxies.
    writeGroups(document, groups, list.writtenNodes, options);
    if (options.enable_rule_generator)
        appendIniRules(document, rulesets, iniClientLoon, options.overwrite_original_rules,
                       options.managed_config_prefix, options.max_allowed_rules);
    return document.toString();
}
