/*
 * Turns a node list, proxy groups and rulesets into a Quantumult X profile built on a base INI
 * document. fillQuantumultXIni empties server_local and has writeIniProxies pass each node through
 * QuantumultXLines::build. The IniProxyList filled there then picks the members of every policy
 * line, so policies must be written after the servers. Rules come next, and last, when a device id
 * is given, the base's rewrite sections are pointed at the service. buildQuantumultXConfig reads
 * the base, fills it, and in node-list mode returns only the server_local lines.
 */
#include "generator/ini/quantumultx_writer.h"

#include "common/base64.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "generator/ini/ini_base.h"
#include "generator/ini/ini_groups.h"
#include "generator/ini/ini_proxy_lines.h"
#include "generator/ini/ini_rules.h"
#include "generator/plugin_options.h"

namespace {

const std::vector<std::string> quantumultXRawSections = {"general",    "dns",  "rewrite_remote", "rewrite_local",
                                                         "task_local", "mitm", "server_remote"};

const std::string scriptRewritePattern = "^(.*? url script-.*? )(.*?)$";

class QuantumultXLines
{
  public:
    explicit QuantumultXLines(const WriterOptions &options) : options_(options) {}

    // Writes the kind-specific part first, then the options shared by all kinds, and the tag last.
    // NotCarried is returned for kinds with no form here and for SS nodes whose plugin addSS
    // rejects.
    IniLineResult build(Proxy &node, const std::string &name, std::string &line) const
    {
        // Resolved once so that each TLS path writes the same tls13 value.
        const TriState tls13 = effectiveFlag(options_.tls13_flag, node.TLS13);
        line.clear();
        switch (node.Type) {
        case ProxyKind::HTTP:
        case ProxyKind::HTTPS:
            line += "http = " + address(node) + ", username=" + orNone(node.Username) +
                    ", password=" + orNone(node.Password);
            addOverTls(node, "", tls13, line);
            break;
        case ProxyKind::Trojan:
            line += "trojan = " + address(node) + ", password=" + node.Password;
            addOverTls(node, ", tls-host=" + node.Host, tls13, line);
            break;
        case ProxyKind::VMess:
            addVMess(node, tls13, line);
            break;
        case ProxyKind::SSR:
            line += "shadowsocks = " + address(node) + ", method=" + node.EncryptMethod +
                    ", password=" + node.Password + ", ssr-protocol=" + node.Protocol;
            if (!node.ProtocolParam.empty())
                line += ", ssr-protocol-param=" + node.ProtocolParam;
            line += ", obfs=" + node.OBFS;
            if (!node.OBFSParam.empty())
                line += ", obfs-host=" + node.OBFSParam;
            break;
        case ProxyKind::SS:
            if (!addSS(node, tls13, line))
                return IniLineResult::NotCarried;
            break;
        default:
            return IniLineResult::NotCarried;
        }
        // fast-open and udp-relay are added for every carried kind, but only when a value is
        // given.
        appendGivenFlag(line, ", fast-open=", effectiveFlag(options_.tcp_fast_open_flag, node.TCPFastOpen));
        appendGivenFlag(line, ", udp-relay=", effectiveFlag(options_.udp_flag, node.UDP));
        // Only Trojan and plain HTTP nodes with TLS get tls-verification, and its value comes from
        // the skip-cert-verify flag. HTTPS nodes never get it.
        if (node.TLSSecure && (node.Type == ProxyKind::Trojan || node.Type == ProxyKind::HTTP))
            appendGivenFlag(line,
                            ", tls-verification=", effectiveFlag(options_.skip_cert_verify_flag, node.AllowInsecure),
                            "false", "true");
        // The tag has to stay last, after every option.
        line += ", tag=" + name;
        return IniLineResult::Written;
    }

  private:
    static std::string address(const Proxy &node) { return node.Hostname + ":" + std::to_string(node.Port); }

    static std::string orNone(const std::string &text) { return text.empty() ? "none" : text; }

    static void appendTls13(TriState tls13, std::string &line) { appendGivenFlag(line, ", tls13=", tls13); }

    // tlsOptions and tls13 are written only after "over-tls=true". A node without TLS gets just
    // "over-tls=false".
    static void addOverTls(const Proxy &node, const std::string &tlsOptions, TriState tls13, std::string &line)
    {
        if (!node.TLSSecure) {
            line += ", over-tls=false";
            return;
        }
        line += ", over-tls=true" + tlsOptions;
        appendTls13(tls13, line);
    }

    // Changes the caller's node: the method "auto" is replaced, so later output from the same node
    // sees the new method. aead is true exactly when AlterId is 0. A ws transport gives obfs ws or
    // wss, TLS without ws gives over-tls, and any other transport gets no obfs.
    static void addVMess(Proxy &node, TriState tls13, std::string &line)
    {
        if (node.EncryptMethod == "auto")
            node.EncryptMethod = "chacha20-ietf-poly1305";
        line += "vmess = " + address(node) + ", method=" + node.EncryptMethod + ", password=" + node.UserId +
                ", aead=" + (node.AlterId == 0 ? "true" : "false");
        if (node.TLSSecure)
            appendTls13(tls13, line);
        if (node.TransferProtocol == "ws")
            line += std::string(", obfs=") + (node.TLSSecure ? "wss" : "ws") + ", obfs-host=" + node.Host +
                    ", obfs-uri=" + node.Path;
        else if (node.TLSSecure)
            line += ", obfs=over-tls, obfs-host=" + node.Host;
    }

    // False for a plugin the client has no options for.
    static bool addSS(Proxy &node, TriState tls13, std::string &line)
    {
        line += "shadowsocks = " + address(node) + ", method=" + node.EncryptMethod + ", password=" + node.Password;
        if (node.Plugin.empty())
            return true;
        if (node.Plugin == "simple-obfs" || node.Plugin == "obfs-local") {
            if (!node.PluginOption.empty())
                line += ", " + replaceAll(node.PluginOption, ";", ", ");
            return true;
        }
        if (node.Plugin != "v2ray-plugin")
            return false;
        // The client speaks the plugin's websocket mode itself: its options
        // become the node's own transport fields.
        node.PluginOption = replaceAll(node.PluginOption, ";", "&");
        node.Plugin = getUrlArg(node.PluginOption, "mode") == "websocket" ? "ws" : "";
        node.Host = getUrlArg(node.PluginOption, "host");
        node.Path = getUrlArg(node.PluginOption, "path");
        node.TLSSecure = pluginOptionsEnableTls(node.PluginOption);
        if (node.TLSSecure && node.Plugin == "ws") {
            node.Plugin = "wss";
            appendTls13(tls13, line);
        }
        line += ", obfs=" + node.Plugin;
        if (!node.Host.empty())
            line += ", obfs-host=" + node.Host;
        if (!node.Path.empty())
            line += ", obfs-uri=" + node.Path;
        return true;
    }

    // Held by reference, so the WriterOptions must outlive this object.
    const WriterOptions &options_;
};

// Returns the empty text for any kind not listed, and writePolicies skips such groups.
std::string policyWord(GroupKind kind)
{
    switch (kind) {
    case GroupKind::Select:
        return "static";
    case GroupKind::UrlTest:
        return "url-latency-benchmark";
    case GroupKind::Fallback:
        return "available";
    case GroupKind::LoadBalance:
        return "round-robin";
    case GroupKind::Ssid:
        return "ssid";
    default:
        return "";
    }
}

// The img-url option of the base's policy line for the group, or the empty
// text: the first line that names the group decides.
std::string baseImage(const IniItems &basePolicies, const std::string &group)
{
    for (const auto &item : basePolicies) {
        const std::string &value = item.second;
        const size_t comma = value.find(',');
        if (comma == std::string::npos || trim(value.substr(0, comma), true, true) != group)
            continue;
        const std::vector<std::string> pieces = split(value, ",");
        if (pieces.size() > 1) {
            const std::string last = trim(pieces.back(), true, true);
            if (startsWith(last, "img-url"))
                return last;
        }
        return "";
    }
    return "";
}

void writePolicies(IniDocument &document, const std::vector<ProxyGroupSpec> &groups,
                   const std::vector<Proxy> &writtenNodes, const WriterOptions &options)
{
    document.currentSection = "policy";
    IniItems basePolicies;
    // The base items are read before the section is cleared so that their images can carry over.
    document.getSectionItems("policy", basePolicies);
    document.clearSection("policy");
    for (const ProxyGroupSpec &group : groups) {
        std::string word = policyWord(group.type);
        if (word.empty())
            continue;
        std::vector<std::string> members;
        if (group.type == GroupKind::Ssid) {
            // Each ssid rule has every "=" turned into ":".
            for (const std::string &rule : group.rule)
                members.push_back(replaceAll(rule, "=", ":"));
        } else {
            members = selectIniGroupMembers(group, writtenNodes, options);
            if (members.empty())
                members.push_back("direct");
            // A group left with a single member is written as static, whatever its kind.
            if (members.size() == 1)
                word = "static";
        }
        const std::string image = baseImage(basePolicies, group.name);
        if (!image.empty())
            members.push_back(image);
        // Written as a whole unnamed line, for example "static=Proxy, a, b".
        document.addItem(iniNoName, word + "=" + iniSafeName(group.name) + ", " + join(members, ", "));
    }
}

// The items of a section as the lines they were, and the section emptied
// and made current for the lines that replace them.
std::vector<std::string> takeSectionLines(IniDocument &document, const std::string &section)
{
    IniItems items;
    document.getSectionItems(section, items);
    document.clearSection(section);
    document.currentSection = section;
    std::vector<std::string> lines;
    for (const auto &item : items)
        lines.push_back(item.first == iniNoName ? item.second : item.first + "=" + item.second);
    return lines;
}

// Script and rewrite downloads go through the service, which adapts them
// for the device.
void pointRewritesAtService(IniDocument &document, const WriterOptions &options)
{
    const std::string &device = options.quanx_device_id;
    const std::string &prefix = options.managed_config_prefix;
    // Without a device id the rewrite sections stay as read.
    if (device.empty())
        return;
    if (document.sections.count("rewrite_local") != 0) {
        for (std::string &line : takeSectionLines(document, "rewrite_local")) {
            std::string head, url;
            // Only script lines whose link isFetchableUrl accepts are changed. Other lines go back
            // unchanged, in their old order.
            if (splitScriptRewrite(line, head, url) && isFetchableUrl(url))
                line = head + serviceScriptLink(prefix, device, url);
            document.addItem(iniNoName, std::move(line));
        }
    }
    if (document.sections.count("rewrite_remote") != 0) {
        for (std::string &line : takeSectionLines(document, "rewrite_remote")) {
            if (isFetchableUrl(line)) {
                const size_t comma = line.find(',');
                const std::string rest = comma == std::string::npos ? "" : line.substr(comma);
                line = prefix + "/qx-rewrite?id=" + device + "&url=" + base64UrlEncode(line.substr(0, comma)) + rest;
            }
            document.addItem(iniNoName, std::move(line));
        }
    }
}

} // namespace

bool splitScriptRewrite(const std::string &line, std::string &head, std::string &link)
{
    if (!regexFullMatch(line, scriptRewritePattern))
        return false;
    // Three slots are given: the whole match, which the nullptr discards, then groups 1 and 2. The
    // result is true only when regexCapture returns 0.
    return regexCapture(line, scriptRewritePattern, 3, nullptr, &head, &link) == 0;
}

std::string serviceScriptLink(const std::string &prefix, const std::string &device, const std::string &link)
{
    return prefix + "/qx-script?id=" + device + "&url=" + base64UrlEncode(link);
}

void fillQuantumultXIni(std::vector<Proxy> &nodes, IniDocument &document, const std::vector<RulesetContent> &rulesets,
                        const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options)
{
    // The section is made current before writing because currentSectionSink adds to the current
    // section.
    document.currentSection = "server_local";
    document.clearSection("server_local");
    IniProxyList list;
    const QuantumultXLines lines(options);
    writeIniProxies(
        nodes, options, "QuantumultX", true,
        [&lines](Proxy &node, const std::string &name, std::string &line) { return lines.build(node, name, line); },
        currentSectionSink(document), list);
    // In node-list mode the base's policy and rewrite sections are left as read.
    if (options.nodes_only)
        return;
    // Only the nodes the builder actually wrote can become policy members.
    writePolicies(document, groups, list.writtenNodes, options);
    if (options.enable_rule_generator)
        appendIniRules(document, rulesets, iniClientQuantumultX, options.overwrite_original_rules,
                       options.managed_config_prefix, options.max_allowed_rules);
    pointRewritesAtService(document, options);
}

std::string buildQuantumultXConfig(std::vector<Proxy> &nodes, const std::string &base,
                                   const std::vector<RulesetContent> &rulesets,
                                   const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options)
{
    IniDocument document;
    // A base that fails to load gives the empty profile.
    if (!readIniBase(document, base, quantumultXRawSections, !options.nodes_only, true, "QuantumultX"))
        return "";
    fillQuantumultXIni(nodes, document, rulesets, groups, options);
    if (!options.nodes_only)
        return document.toString();
    std::vector<std::string> lines;
    // The unnamed items of server_local, which are the server lines written by fillQuantumultXIni.
    document.getAllWithPrefix("server_local", iniNoName, lines);
    return join(lines, "\n");
}
