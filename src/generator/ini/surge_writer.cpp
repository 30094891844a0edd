/*
 * Turns nodes, groups and rulesets into a Surge-style profile whose forms depend on clientVersion,
 * with surfboardVersion handled as its own case. buildSurgeConfig reads the base, and SurgeLines
 * builds one line per node through writeIniProxies. In node-list mode those lines go straight into
 * the returned text. Otherwise [Proxy] is rebuilt starting with "DIRECT = direct", then [Proxy
 * Group] is written from the nodes actually written, then the rules. One SurgeLines instance
 * serves a whole profile because it counts the local ports given to SSR nodes.
 */
#include "generator/ini/surge_writer.h"

#include "common/ini_document.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "generator/ini/ini_base.h"
#include "generator/ini/ini_groups.h"
#include "generator/ini/ini_proxy_lines.h"
#include "generator/ini/ini_rules.h"

namespace {

const std::vector<std::string> surgeRawSections = {"General", "Replica", "Rule",        "MITM",
                                                   "Script",  "Host",    "URL Rewrite", "Header Rewrite"};

// The first SSR node of a profile listens on this local port, the next one
// on the port after it.
constexpr uint32_t firstSsrLocalPort = 1080;
// addSSR refuses any node once the counter passes this port.
constexpr uint32_t lastLocalPort = 65535;

class SurgeLines
{
  public:
    SurgeLines(int32_t version, const WriterOptions &options) : version_(version), options_(options) {}

    // The line starts as "name = ". SS, SSR and Snell nodes never get skip-cert-verify. A
    // NotCarried or Unwritable result from a helper is returned before any shared option is added.
    IniLineResult build(Proxy &node, const std::string &name, std::string &line)
    {
        line = name + " = ";
        bool certificateOption = true;
        IniLineResult result = IniLineResult::Written;
        switch (node.Type) {
        case ProxyKind::SS:
            certificateOption = false;
            result = addSS(node, line);
            break;
        case ProxyKind::SSR:
            certificateOption = false;
            result = addSSR(node, line);
            break;
        case ProxyKind::VMess:
            result = addVMess(node, line);
            break;
        case ProxyKind::Trojan:
            // Trojan is written only for versions above 3 or for Surfboard.
            if (!vmessAndTrojanAllowed())
                return IniLineResult::NotCarried;
            line += "trojan, " + node.Hostname + ", " + std::to_string(node.Port) + ", password=" + node.Password;
            if (!node.Host.empty())
                line += ", sni=" + node.Host;
            break;
        case ProxyKind::Snell:
            certificateOption = false;
            line += "snell, " + node.Hostname + ", " + std::to_string(node.Port) + ", psk=" + node.Password;
            // A Snell version of 0 is left unwritten.
            if (node.SnellVersion != 0)
                line += ", version=" + std::to_string(node.SnellVersion);
            if (!node.OBFS.empty())
                line += ", obfs=" + node.OBFS + ", obfs-host=" + node.Host;
            break;
        case ProxyKind::HTTP:
            addHttp(node, line);
            break;
        case ProxyKind::HTTPS:
            // Surfboard uses a positional https form. Other versions use the http form, whose tls
            // value follows TLSSecure.
            if (version_ == surfboardVersion)
                line += "https, " + node.Hostname + ", " + std::to_string(node.Port) + ", " + node.Username + ", " +
                        node.Password;
            else
                addHttp(node, line);
            break;
        case ProxyKind::SOCKS5:
            line += "socks5, " + node.Hostname + ", " + std::to_string(node.Port);
            if (!node.Username.empty())
                line += ", username=" + node.Username;
            if (!node.Password.empty())
                line += ", password=" + node.Password;
            break;
        default:
            return IniLineResult::NotCarried;
        }
        if (result != IniLineResult::Written)
            return result;
        if (certificateOption)
            appendGivenFlag(line,
                            ", skip-cert-verify=", effectiveFlag(options_.skip_cert_verify_flag, node.AllowInsecure));
        appendGivenFlag(line, ", tfo=", effectiveFlag(options_.tcp_fast_open_flag, node.TCPFastOpen));
        appendGivenFlag(line, ", udp-relay=", effectiveFlag(options_.udp_flag, node.UDP));
        return IniLineResult::Written;
    }

  private:
    bool vmessAndTrojanAllowed() const { return version_ > 3 || version_ == surfboardVersion; }

    IniLineResult addSS(const Proxy &node, std::string &line) const
    {
        const std::string port = std::to_string(node.Port);
        // SS with any plugin other than simple-obfs or obfs-local is not carried.
        if (!node.Plugin.empty() && node.Plugin != "simple-obfs" && node.Plugin != "obfs-local")
            return IniLineResult::NotCarried;
        // Versions above 2 and Surfboard use the native ss form. Older versions use the custom
        // form, which loads surgeSSModuleUrl.
        if (version_ > 2 || version_ == surfboardVersion)
            line += "ss, " + node.Hostname + ", " + port + ", encrypt-method=" + node.EncryptMethod +
                    ", password=" + node.Password;
        else
            line += "custom, " + node.Hostname + ", " + port + ", " + node.EncryptMethod + ", " + node.Password + ", " +
                    surgeSSModuleUrl;
        if (!node.Plugin.empty() && !node.PluginOption.empty())
            line += "," + replaceAll(node.PluginOption, ";", ",");
        return IniLineResult::Written;
    }

    // SSR runs as an external program that listens on a local port of its own.
    IniLineResult addSSR(const Proxy &node, std::string &line)
    {
        // SSR needs a version above 1 and a configured program path.
        if (version_ <= 1 || options_.surge_ssr_path.empty())
            return IniLineResult::NotCarried;
        // Past the last port there is none left to listen on.
        if (ssrLocalPort_ > lastLocalPort)
            return IniLineResult::NotCarried;
        const std::string localPort = std::to_string(ssrLocalPort_);
        // For the first SSR node of a profile this starts "-l 1080". The optional -g and -G pairs
        // are added only when their values are non-empty.
        std::vector<std::string> arguments = {
            "-l", localPort,          "-s", node.Hostname, "-p", std::to_string(node.Port),
            "-m", node.EncryptMethod, "-k", node.Password, "-o", node.OBFS,
            "-O", node.Protocol};
        if (!node.OBFSParam.empty())
            arguments.insert(arguments.end(), {"-g", node.OBFSParam});
        if (!node.ProtocolParam.empty())
            arguments.insert(arguments.end(), {"-G", node.ProtocolParam});
        line += "external, exec=";
        // If the path or any argument cannot be quoted, the node gives Unwritable rather than a
        // half-written line.
        if (!appendQuoted(line, options_.surge_ssr_path))
            return IniLineResult::Unwritable;
        for (const std::string &argument : arguments) {
            line += ", args=";
            if (!appendQuoted(line, argument))
                return IniLineResult::Unwritable;
        }
        line += ", local-port=" + localPort;
        // A name that does not resolve is left out rather than written empty.
        std::string address;
        // An IP literal is used as it is. A host name is resolved only when resolve_hostname is
        // set.
        if (isIPv4(node.Hostname) || isIPv6(node.Hostname))
            address = node.Hostname;
        else if (options_.resolve_hostname)
            address = resolveHostAddress(node.Hostname);
        if (!address.empty())
            line += ", addresses=" + address;
        // The port advances only after a written line, so rejected nodes take no port and the
        // second written SSR node gets 1081.
        ++ssrLocalPort_;
        return IniLineResult::Written;
    }

    IniLineResult addVMess(const Proxy &node, std::string &line) const
    {
        // Only ws and tcp transports are carried.
        if (!vmessAndTrojanAllowed() || (node.TransferProtocol != "ws" && node.TransferProtocol != "tcp"))
            return IniLineResult::NotCarried;
        line += "vmess, " + node.Hostname + ", " + std::to_string(node.Port) + ", username=" + node.UserId +
                ", tls=" + (node.TLSSecure ? "true" : "false") +
                ", vmess-aead=" + (node.AlterId == 0 ? "true" : "false");
        if (node.TLSSecure)
            appendGivenFlag(line, ", tls13=", effectiveFlag(options_.tls13_flag, node.TLS13));
        if (node.TransferProtocol == "ws") {
            // The ws headers always carry Host, and Edge is added after a "|" when it is set.
            line += ", ws=true, ws-path=" + node.Path + ", sni=" + node.Host + ", ws-headers=Host:" + node.Host;
            if (!node.Edge.empty())
                line += "|Edge:" + node.Edge;
        }
        return IniLineResult::Written;
    }

    static void addHttp(const Proxy &node, std::string &line)
    {
        line += "http, " + node.Hostname + ", " + std::to_string(node.Port);
        if (!node.Username.empty())
            line += ", username=" + node.Username;
        if (!node.Password.empty())
            line += ", password=" + node.Password;
        line += std::string(", tls=") + (node.TLSSecure ? "true" : "false");
    }

    const int32_t version_;
    const WriterOptions &options_;
    uint32_t ssrLocalPort_ = firstSsrLocalPort;
};

// The built-in policy a group of one member stands for, or the empty text.
std::string builtInPolicy(const std::string &member)
{
    // The check ignores case and returns the lower-case word: "DIRECT" gives "direct".
    const std::string lower = toLower(member);
    if (lower == "direct" || lower == "reject" || lower == "reject-tinygif")
        return lower;
    return "";
}

void writeGroups(IniDocument &document, const std::vector<ProxyGroupSpec> &groups,
                 const std::vector<Proxy> &writtenNodes, int32_t version, const WriterOptions &options)
{
    document.currentSection = "Proxy Group";
    document.clearSection("Proxy Group");
    for (const ProxyGroupSpec &group : groups) {
        const std::string name = iniSafeName(group.name);
        std::string line;
        switch (group.type) {
        case GroupKind::Ssid:
            // Without rules there is no default policy to write.
            if (group.rule.empty())
                continue;
            // The first rule is the default and the rest follow joined by ",". For rules {"Proxy",
            // "home=DIRECT"} the text after groupKindName is ",default=Proxy,home=DIRECT".
            line = groupKindName(group.type) + ",default=" + group.rule.front() + "," +
                   joinRange(group.rule.begin() + 1, group.rule.end(), ",");
            document.addItem(iniNoName, name + " = " + line);
            continue;
        case GroupKind::LoadBalance:
            // Load-balance groups are written only for versions above 0.
            if (version <= 0)
                continue;
            break;
        case GroupKind::Select:
        case GroupKind::UrlTest:
        case GroupKind::Fallback:
            break;
        default:
            continue;
        }
        std::vector<std::string> members = selectIniGroupMembers(group, writtenNodes, options);
        // A group with no members falls back to DIRECT.
        if (members.empty())
            members.push_back("DIRECT");
        if (members.size() == 1) {
            const std::string policy = builtInPolicy(members.front());
            if (!policy.empty()) {
                // A lone built-in member turns the group into an alias line in [Proxy], such as
                // "Auto = direct", and no group line is written for it.
                document.addItem("Proxy", iniNoName, name + " = " + policy);
                continue;
            }
        }
        line = groupKindName(group.type) + "," + join(members, ",");
        // url-test and fallback always get url and interval. tolerance and timeout are added only
        // when they are positive.
        if (group.type == GroupKind::UrlTest || group.type == GroupKind::Fallback) {
            line += ",url=" + group.url + ",interval=" + std::to_string(group.interval);
            if (group.tolerance > 0)
                line += ",tolerance=" + std::to_string(group.tolerance);
            if (group.timeout > 0)
                line += ",timeout=" + std::to_string(group.timeout);
        } else if (group.type == GroupKind::LoadBalance) {
            line += ",url=" + group.url;
        }
        document.addItem(iniNoName, name + " = " + line);
    }
}

} // namespace

std::string buildSurgeConfig(std::vector<Proxy> &nodes, const std::string &base,
                             const std::vector<RulesetContent> &rulesets, const std::vector<ProxyGroupSpec> &groups,
                             int32_t clientVersion, const WriterOptions &options)
{
    IniDocument document;
    // A base that fails to load gives the empty profile.
    if (!readIniBase(document, base, surgeRawSections, true, !options.nodes_only, "Surge"))
        return "";
    IniProxyList list;
    SurgeLines lines(clientVersion, options);
    const IniProxyLineBuilder build = [&lines](Proxy &node, const std::string &name, std::string &line) {
        return lines.build(node, name, line);
    };
    if (options.nodes_only) {
        std::string text;
        // In node-list mode the lines are collected into text, and the read base is not used for
        // the answer.
        writeIniProxies(nodes, options, "Surge", true, build, nodeListSink(text), list);
        return text;
    }
    document.currentSection = "Proxy";
    document.clearSection("Proxy");
    // DIRECT is added first so the rebuilt [Proxy] section always has it.
    document.addItem(iniNoName, "DIRECT = direct");
    writeIniProxies(nodes, options, "Surge", true, build, currentSectionSink(document), list);
    // Groups are written after the proxies because their members come from list.writtenNodes.
    writeGroups(document, groups, list.writtenNodes, clientVersion, options);
    if (options.enable_rule_generator)
        appendIniRules(document, rulesets, clientVersion, options.overwrite_original_rules,
                       options.managed_config_prefix, options.max_allowed_rules);
    return document.toString();
}
