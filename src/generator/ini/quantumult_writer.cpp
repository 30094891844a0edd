/*
 * Writes Quantumult profiles. buildServerLine spells each node as a [SERVER] line;
 * fillQuantumultIni passes it to writeIniProxies and, in node-list mode, turns each written line
 * into an import link before it reaches the section. Outside node-list mode, writePolicies fills
 * [POLICY] with one Base64-encoded entry per group built from the written nodes, and
 * appendIniRules adds the rules. buildQuantumultConfig returns either the document, or the
 * [SERVER] links joined by line breaks and Base64-encoded.
 */
#include "generator/ini/quantumult_writer.h"

#include "common/base64.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "generator/ini/ini_base.h"
#include "generator/ini/ini_groups.h"
#include "generator/ini/ini_proxy_lines.h"
#include "generator/ini/ini_rules.h"
#include "generator/links/share_link_writer.h"

namespace {

// ", " and a quoted value; the values the client reads between quotes
// must not hold one.
bool appendQuotedField(std::string &line, const std::string &value)
{
    // ", " is appended either way; on false the line is dropped as Unwritable.
    line += ", ";
    return appendQuoted(line, value);
}

// The certificate option says whether to verify, the opposite of skipping.
void appendCertificate(std::string &line, const Proxy &node, const WriterOptions &options)
{
    // The flag is inverted: skip true gives ", certificate=0", false gives ", certificate=1", and
    // nothing when neither request nor node gives it.
    appendGivenFlag(line, ", certificate=", effectiveFlag(options.skip_cert_verify_flag, node.AllowInsecure), "0", "1");
}

void addUpstreamProxy(const Proxy &node, const char *kind, std::string &line, const WriterOptions &options)
{
    // group= carries the node's Group as is, even when empty.
    line += std::string(kind) + ", upstream-proxy-address=" + node.Hostname +
            ", upstream-proxy-port=" + std::to_string(node.Port) + ", group=" + node.Group;
    // Auth needs both username and password; either one alone gives upstream-proxy-auth=false.
    if (!node.Username.empty() && !node.Password.empty())
        line += ", upstream-proxy-auth=true, upstream-proxy-username=" + node.Username +
                ", upstream-proxy-password=" + node.Password;
    else
        line += ", upstream-proxy-auth=false";
    // TLS options appear only for TLS nodes, and tls-host only when a Host is set.
    if (node.TLSSecure) {
        line += ", over-tls=true";
        if (!node.Host.empty())
            line += ", tls-host=" + node.Host;
        appendCertificate(line, node, options);
    }
}

IniLineResult addVMess(Proxy &node, std::string &line, const WriterOptions &options)
{
    // Changes the node itself, so the caller's node keeps the new method.
    if (node.EncryptMethod == "auto")
        node.EncryptMethod = "chacha20-ietf-poly1305";
    line += "vmess, " + node.Hostname + ", " + std::to_string(node.Port) + ", " + node.EncryptMethod;
    if (!appendQuotedField(line, node.UserId))
        return IniLineResult::Unwritable;
    line += ", group=" + node.Group;
    if (node.TLSSecure) {
        // For VMess, tls-host is written even when Host is empty.
        line += ", over-tls=true, tls-host=" + node.Host;
        appendCertificate(line, node, options);
    }
    if (node.TransferProtocol == "ws") {
        std::string header = "Host: " + node.Host;
        // The client's own spelling of a line break inside the header text.
        if (!node.Edge.empty())
            header += "[Rr][Nn]Edge: " + node.Edge;
        // Path and header are both quoted, so a double quote in either leaves the node out.
        line += ", obfs=ws, obfs-path=";
        if (!appendQuoted(line, node.Path))
            return IniLineResult::Unwritable;
        line += ", obfs-header=";
        if (!appendQuoted(line, header))
            return IniLineResult::Unwritable;
    }
    return IniLineResult::Written;
}

IniLineResult addShadowsocks(const Proxy &node, const char *kind, std::string &line)
{
    // Shared by SS and SSR; its only results are Written and Unwritable.
    line += std::string(kind) + ", " + node.Hostname + ", " + std::to_string(node.Port) + ", " + node.EncryptMethod;
    if (!appendQuotedField(line, node.Password))
        return IniLineResult::Unwritable;
    line += ", group=" + node.Group;
    return IniLineResult::Written;
}

IniLineResult buildServerLine(Proxy &node, const std::string &name, std::string &line, const WriterOptions &options)
{
    line = name + " = ";
    switch (node.Type) {
    case ProxyKind::HTTP:
    case ProxyKind::HTTPS:
        addUpstreamProxy(node, "http", line, options);
        return IniLineResult::Written;
    case ProxyKind::SOCKS5:
        addUpstreamProxy(node, "socks", line, options);
        return IniLineResult::Written;
    case ProxyKind::VMess:
        return addVMess(node, line, options);
    case ProxyKind::SSR:
        // Unwritable is the only other result addShadowsocks can give.
        if (addShadowsocks(node, "shadowsocksr", line) != IniLineResult::Written)
            return IniLineResult::Unwritable;
        line += ", protocol=" + node.Protocol + ", obfs=" + node.OBFS;
        // protocol_param and obfs_param appear only when set.
        if (!node.ProtocolParam.empty())
            line += ", protocol_param=" + node.ProtocolParam;
        if (!node.OBFSParam.empty())
            line += ", obfs_param=" + node.OBFSParam;
        return IniLineResult::Written;
    case ProxyKind::SS:
        if (addShadowsocks(node, "shadowsocks", line) != IniLineResult::Written)
            return IniLineResult::Unwritable;
        // Only obfs-local options are carried: "obfs=http;obfs-host=h" becomes ", obfs=http,
        // obfs-host=h". Other plugins keep the line without their options.
        if (node.Plugin == "obfs-local" && !node.PluginOption.empty())
            line += ", " + replaceAll(node.PluginOption, ";", ", ");
        return IniLineResult::Written;
    default:
        return IniLineResult::NotCarried;
    }
}

// The node-list form of a line: a link the client imports.
std::string serverLink(const Proxy &node, const std::string &name, const std::string &line)
{
    const std::string port = std::to_string(node.Port);
    switch (node.Type) {
    case ProxyKind::HTTP:
    case ProxyKind::HTTPS:
        // HTTP, SOCKS5 and VMess links wrap the whole server line, name included, in URL-safe
        // Base64.
        return "http://" + base64UrlEncode(line);
    case ProxyKind::SOCKS5:
        return "socks://" + base64UrlEncode(line);
    case ProxyKind::VMess:
        return "vmess://" + base64UrlEncode(line);
    case ProxyKind::SS: {
        // The plugin and its options travel as one URL-encoded "plugin;options" value; the group
        // follows in Base64 and the name after "#".
        std::string link = ssLinkAddress(node);
        if (!node.Plugin.empty() && !node.PluginOption.empty())
            link += "/?plugin=" + urlEncode(node.Plugin + ";" + node.PluginOption);
        return link + "&group=" + base64UrlEncode(node.Group) + "#" + urlEncode(name);
    }
    default:
        // Only SSR reaches this branch, since links are made just for written lines and SSR is the
        // one written kind not handled above. The password is Base64-encoded again inside the
        // outer Base64.
        return "ssr://" + base64UrlEncode(node.Hostname + ":" + port + ":" + node.Protocol + ":" + node.EncryptMethod +
                                          ":" + node.OBFS + ":" + base64UrlEncode(node.Password) + "/?group=" +
                                          base64UrlEncode(node.Group) + "&remarks=" + base64UrlEncode(name) +
                                          "&obfsparam=" + base64UrlEncode(node.OBFSParam) +
                                          "&protoparam=" + base64UrlEncode(node.ProtocolParam));
    }
}

// The Wi-Fi entry of an ssid group: its first rule is the Wi-Fi policy, a
// further rule that names the cellular policy ("celluar", the client's own
// spelling) gives it, and the rest follow one per line.
std::string wifiEntry(const std::string &name, const std::vector<std::string> &rules)
{
    // rules.front() needs a non-empty list, which writePolicies checks before calling.
    std::string entry = name + " : wifi = " + rules.front();
    std::string collected;
    std::string cellular;
    for (auto rule = rules.begin() + 1; rule != rules.end(); ++rule) {
        std::string before;
        std::string policy;
        std::string after;
        // The 0 branch uses the captures. For "Home:DIRECT,celluar=Proxy,Work:DIRECT" they would
        // be "Home:DIRECT", "Proxy" and ",Work:DIRECT", and the rule is kept without its cellular
        // part.
        if (regexCapture(*rule, "^(.*?),?celluar\\s?=\\s?(.*?)(,.*)$", 4, nullptr, &before, &policy, &after) == 0) {
            collected += before + after + "\n";
            // A later cellular rule replaces an earlier one.
            cellular = policy;
        } else {
            collected += *rule + "\n";
        }
    }
    if (!cellular.empty())
        entry += ", celluar = " + cellular;
    // After trimming, the remaining commas become line breaks, so each rule sits on its own line.
    return entry + "\n" + replaceAll(trimOf(collected, ',', true, true), ",", "\n");
}

std::string policyWord(GroupKind kind)
{
    switch (kind) {
    case GroupKind::Select:
    case GroupKind::Fallback:
        return "static";
    case GroupKind::UrlTest:
        return "auto";
    case GroupKind::LoadBalance:
        return "balance, round-robin";
    default:
        // An empty word makes writePolicies skip the group.
        return "";
    }
}

void writePolicies(IniDocument &document, const std::vector<ProxyGroupSpec> &groups,
                   const std::vector<Proxy> &writtenNodes, const WriterOptions &options)
{
    document.currentSection = "POLICY";
    // Emptied each call, so the base's policies are replaced.
    document.clearSection("POLICY");
    for (const ProxyGroupSpec &group : groups) {
        const std::string name = iniSafeName(group.name);
        if (group.type == GroupKind::Ssid) {
            // Without rules there is no Wi-Fi policy to write.
            if (!group.rule.empty())
                document.addItem(iniNoName, base64Encode(wifiEntry(name, group.rule)));
            continue;
        }
        std::string word = policyWord(group.type);
        if (word.empty())
            continue;
        std::vector<std::string> members = selectIniGroupMembers(group, writtenNodes, options);
        if (members.empty())
            members.push_back("direct");
        // One member turns any kind into static, e.g. a url-test with only "direct" gives "name :
        // static, direct\ndirect\n" before encoding.
        if (members.size() == 1)
            word = "static";
        std::string entry = name + " : " + word;
        // static names its default first, which is the first member.
        if (word == "static")
            entry += ", " + members.front();
        entry += "\n" + join(members, "\n") + "\n";
        document.addItem(iniNoName, base64Encode(entry));
    }
}

} // namespace

void fillQuantumultIni(std::vector<Proxy> &nodes, IniDocument &document, const std::vector<RulesetContent> &rulesets,
                       const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options)
{
    document.currentSection = "SERVER";
    // Emptied so the [SERVER] section, and the node-list output read from it, holds only this
    // call's lines.
    document.clearSection("SERVER");
    IniProxyList list;
    writeIniProxies(
        nodes, options, "Quantumult", true,
        [&options](Proxy &node, const std::string &name, std::string &line) {
            const IniLineResult result = buildServerLine(node, name, line, options);
            // Only a written line becomes a link. A line still holding a line break or control
            // character is left as is, so writeIniProxies still rejects it as Unwritable.
            if (result == IniLineResult::Written && options.nodes_only && !holdsLineBreakOrControl(line))
                line = serverLink(node, name, line);
            return result;
        },
        currentSectionSink(document), list);
    // Node-list mode stops after the servers, with no policies or rules.
    if (options.nodes_only)
        return;
    writePolicies(document, groups, list.writtenNodes, options);
    if (options.enable_rule_generator)
        appendIniRules(document, rulesets, iniClientQuantumult, options.overwrite_original_rules, "",
                       options.max_allowed_rules);
}

std::string buildQuantumultConfig(std::vector<Proxy> &nodes, const std::string &base,
                                  const std::vector<RulesetContent> &rulesets,
                                  const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options)
{
    IniDocument document;
    if (!readIniBase(document, base, {}, !options.nodes_only, true, "Quantumult"))
        return "";
    fillQuantumultIni(nodes, document, rulesets, groups, options);
    if (!options.nodes_only)
        return document.toString();
    std::vector<std::string> links;
    // The section was emptied before writing, so these are exactly the links just added.
    document.getAllWithPrefix("SERVER", iniNoName, links);
    return base64Encode(join(links, "\n"));
}
