/*
 * Turns one parsed node into the keys of a Clash proxy entry and decides which nodes a profile
 * carries at all. clashCanCarry filters by kind and VMess transport; with filter_deprecated_nodes
 * it also filters by the SS cipher and the SSR lists. writeClashProxyEntry writes the common head,
 * then dispatches on the kind to one helper template per protocol, and these helpers share a
 * skip-cert-verify state computed once. Every helper calls the entry in the order the keys must
 * appear and closes each map it opens before its parent gets another key, as the text writer
 * requires. Both entry types are instantiated at the end.
 */
#include "generator/clash/clash_proxy_entry.h"

#include "common/keyword_hash.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "generator/clash/clash_entry.h"
#include "generator/plugin_options.h"
#include "generator/writer_helpers.h"

#include <algorithm>

// Consulted only by clashCanCarry, and only when filter_deprecated_nodes is set.
const std::vector<std::string> clashSsrProtocols = {"origin",           "auth_sha1_v4", "auth_aes128_md5",
                                                    "auth_aes128_sha1", "auth_chain_a", "auth_chain_b"};
const std::vector<std::string> clashSsrObfs = {"plain",       "http_simple",        "http_post",
                                               "random_head", "tls1.2_ticket_auth", "tls1.2_ticket_fastauth"};
const std::vector<std::string> clashSsrCiphers = {"rc4-md5",     "aes-128-ctr", "aes-192-ctr", "aes-256-ctr",
                                                  "aes-128-cfb", "aes-192-cfb", "aes-256-cfb", "chacha20-ietf",
                                                  "xchacha20",   "none"};

namespace {

// The node's flag unless the request gives one.
TriState effectiveFlag(TriState requestFlag, TriState nodeFlag)
{
    // For example, a request flag False overrides a node flag True. A request flag that is not
    // given passes on the node's flag, which may itself be not given.
    return triStateGiven(requestFlag) ? requestFlag : nodeFlag;
}

template <typename Entry> void addSkipCertVerify(Entry &entry, TriState scv)
{
    // A state that is not given writes no key at all, never false.
    if (triStateGiven(scv))
        entry.flag("skip-cert-verify", scv == TriState::True);
}

template <typename Entry> void addTextWhenNotEmpty(Entry &entry, const char *key, const std::string &value)
{
    if (!value.empty())
        entry.text(key, value);
}

template <typename Entry> void addSSPlugin(const Proxy &node, TriState scv, Entry &entry)
{
    // Plugin options are "a=b;c=d"; as a query text getUrlArg can read them.
    const std::string opts = replaceAll(node.PluginOption, ";", "&");
    // Any other plugin name writes no plugin key at all.
    switch (hashKeyword(node.Plugin)) {
    case "simple-obfs"_hash:
    case "obfs-local"_hash:
        entry.word("plugin", "obfs");
        entry.openMap("plugin-opts");
        // Only the obfs values are URL-decoded: for example, obfs-host=x%20y gives the host "x y".
        entry.text("mode", urlDecode(getUrlArg(opts, "obfs")));
        entry.text("host", urlDecode(getUrlArg(opts, "obfs-host")));
        entry.closeMap();
        break;
    case "v2ray-plugin"_hash:
        entry.word("plugin", "v2ray-plugin");
        entry.openMap("plugin-opts");
        // v2ray-plugin values are taken as they stand, without decoding; tls and mux are always
        // written.
        entry.text("mode", getUrlArg(opts, "mode"));
        entry.text("host", getUrlArg(opts, "host"));
        entry.text("path", getUrlArg(opts, "path"));
        entry.flag("tls", pluginOptionsEnableTls(opts));
        entry.flag("mux", opts.find("mux") != std::string::npos);
        // For SS, skip-cert-verify is written only here inside plugin-opts, so a node with another
        // plugin writes none.
        addSkipCertVerify(entry, scv);
        entry.closeMap();
        break;
    default:
        break;
    }
}

template <typename Entry> void addSS(const Proxy &node, TriState scv, Entry &entry)
{
    entry.word("type", "ss");
    entry.text("cipher", node.EncryptMethod);
    entry.text("password", node.Password);
    addSSPlugin(node, scv, entry);
}

template <typename Entry> void addSSR(const Proxy &node, bool clashR, Entry &entry)
{
    entry.word("type", "ssr");
    // A cipher of none is written as dummy; every other cipher is written as it stands.
    entry.text("cipher", node.EncryptMethod == "none" ? "dummy" : node.EncryptMethod);
    entry.text("password", node.Password);
    entry.text("protocol", node.Protocol);
    entry.text("obfs", node.OBFS);
    // ClashR spells the two parameter keys without dashes.
    entry.text(clashR ? "protocolparam" : "protocol-param", node.ProtocolParam);
    entry.text(clashR ? "obfsparam" : "obfs-param", node.OBFSParam);
}

template <typename Entry>
void addTextOrSequence(Entry &entry, const char *key, const std::string &value, bool asSequence)
{
    // http-opts takes each header as a one-element sequence, while ws headers are single texts.
    if (asSequence)
        entry.oneText(key, value);
    else
        entry.text(key, value);
}

// "Host" and "Edge" headers, each only when not empty; single texts or
// one-element sequences. Written only for a node with one of them.
template <typename Entry> void addHostEdgeHeaders(Entry &entry, const char *key, const Proxy &node, bool asSequences)
{
    // Returning early here avoids writing an empty headers map.
    if (node.Host.empty() && node.Edge.empty())
        return;
    entry.openMap(key);
    if (!node.Host.empty())
        addTextOrSequence(entry, "Host", node.Host, asSequences);
    if (!node.Edge.empty())
        addTextOrSequence(entry, "Edge", node.Edge, asSequences);
    entry.closeMap();
}

template <typename Entry> void addVMessTransport(const Proxy &node, const WriterOptions &options, Entry &entry)
{
    switch (hashKeyword(node.TransferProtocol)) {
    case "ws"_hash:
        entry.word("network", "ws");
        // New field names nest path and headers inside ws-opts; the old layout writes ws-path and
        // ws-headers at the entry's own level.
        if (options.clash_use_new_field_name) {
            entry.openMap("ws-opts");
            entry.text("path", node.Path);
            addHostEdgeHeaders(entry, "headers", node, false);
            entry.closeMap();
        } else {
            entry.text("ws-path", node.Path);
            addHostEdgeHeaders(entry, "ws-headers", node, false);
        }
        break;
    case "h2"_hash:
        entry.word("network", "h2");
        entry.openMap("h2-opts");
        entry.text("path", node.Path);
        // host is a one-element sequence, written only when not empty; path is always written.
        if (!node.Host.empty())
            entry.oneText("host", node.Host);
        entry.closeMap();
        break;
    case "http"_hash:
        entry.word("network", "http");
        entry.openMap("http-opts");
        // The method is fixed to GET, and path is always a one-element sequence, even when empty.
        entry.word("method", "GET");
        entry.oneText("path", node.Path);
        addHostEdgeHeaders(entry, "headers", node, true);
        entry.closeMap();
        break;
    case "grpc"_hash:
        entry.word("network", "grpc");
        // The host stands in a servername written before, if any.
        if (node.ServerName.empty())
            entry.text("servername", node.Host);
        // grpc-opts is written even for an empty path, unlike in the Trojan entry.
        entry.openMap("grpc-opts");
        entry.text("grpc-service-name", node.Path);
        entry.closeMap();
        break;
    default:
        // tcp, and what clashCanCarry refuses
        break;
    }
}

template <typename Entry> void addVMess(const Proxy &node, TriState scv, const WriterOptions &options, Entry &entry)
{
    entry.word("type", "vmess");
    entry.text("uuid", node.UserId);
    // alterId and tls are written for every VMess node, tls even when false.
    entry.number("alterId", node.AlterId);
    entry.text("cipher", node.EncryptMethod);
    entry.flag("tls", node.TLSSecure);
    addSkipCertVerify(entry, scv);
    // Over gRPC the servername is the host, in the servername's place when
    // the node has one.
    if (!node.ServerName.empty())
        entry.text("servername", hashKeyword(node.TransferProtocol) == "grpc"_hash ? node.Host : node.ServerName);
    // The transport keys come after servername; for tcp nothing follows.
    addVMessTransport(node, options, entry);
}

template <typename Entry> void addTrojan(const Proxy &node, TriState scv, Entry &entry)
{
    entry.word("type", "trojan");
    entry.text("password", node.Password);
    // Trojan's sni comes from Host, not ServerName, and is left out when empty.
    addTextWhenNotEmpty(entry, "sni", node.Host);
    addSkipCertVerify(entry, scv);
    switch (hashKeyword(node.TransferProtocol)) {
    case "ws"_hash:
        entry.word("network", "ws");
        entry.openMap("ws-opts");
        entry.text("path", node.Path);
        // ws-opts is always written with its path; the headers map is written only when there is a
        // Host.
        if (!node.Host.empty()) {
            entry.openMap("headers");
            entry.text("Host", node.Host);
            entry.closeMap();
        }
        entry.closeMap();
        break;
    case "grpc"_hash:
        entry.word("network", "grpc");
        // Unlike VMess, grpc-opts is left out when the service name is empty.
        if (!node.Path.empty()) {
            entry.openMap("grpc-opts");
            entry.text("grpc-service-name", node.Path);
            entry.closeMap();
        }
        break;
    default:
        break;
    }
}

template <typename Entry> void addSnell(const Proxy &node, Entry &entry)
{
    entry.word("type", "snell");
    entry.text("psk", node.Password);
    // A version of 0 leaves the key out.
    if (node.SnellVersion != 0)
        entry.number("version", node.SnellVersion);
    // obfs-opts is written only when there is an obfs mode, and its host only when not empty.
    if (!node.OBFS.empty()) {
        entry.openMap("obfs-opts");
        entry.text("mode", node.OBFS);
        addTextWhenNotEmpty(entry, "host", node.Host);
        entry.closeMap();
    }
}

template <typename Entry> void addHttp(const Proxy &node, TriState scv, Entry &entry)
{
    // HTTP and HTTPS nodes both become type http; tls comes from TLSSecure, not from the kind.
    entry.word("type", "http");
    addTextWhenNotEmpty(entry, "username", node.Username);
    addTextWhenNotEmpty(entry, "password", node.Password);
    entry.flag("tls", node.TLSSecure);
    addSkipCertVerify(entry, scv);
}

template <typename Entry> void addSocks5(const Proxy &node, TriState scv, Entry &entry)
{
    // socks5 writes no tls key, only skip-cert-verify when given.
    entry.word("type", "socks5");
    addTextWhenNotEmpty(entry, "username", node.Username);
    addTextWhenNotEmpty(entry, "password", node.Password);
    addSkipCertVerify(entry, scv);
}

bool vmessTransportCarried(const std::string &transport)
{
    // Any other transport is refused, which clashCanCarry turns into leaving the node out.
    switch (hashKeyword(transport)) {
    case "tcp"_hash:
    case "ws"_hash:
    case "h2"_hash:
    case "http"_hash:
    case "grpc"_hash:
        return true;
    default:
        return false;
    }
}

} // namespace

bool clashCanCarry(const Proxy &node, bool clashR, const WriterOptions &options)
{
    switch (node.Type) {
    case ProxyKind::SS:
        // Only the exact cipher chacha20 is filtered out; chacha20-ietf stays.
        return !options.filter_deprecated_nodes || node.EncryptMethod != "chacha20";
    case ProxyKind::SSR:
        if (!options.filter_deprecated_nodes)
            return true;
        // ClashR skips the cipher check but still needs a listed protocol and obfs. For example,
        // cipher rc4 with origin and plain passes for ClashR only.
        if (!clashR && !contains(clashSsrCiphers, node.EncryptMethod))
            return false;
        return contains(clashSsrProtocols, node.Protocol) && contains(clashSsrObfs, node.OBFS);
    case ProxyKind::VMess:
        // VMess is checked on its transport whether or not filter_deprecated_nodes is set.
        return vmessTransportCarried(node.TransferProtocol);
    case ProxyKind::Trojan:
    case ProxyKind::Snell:
    case ProxyKind::HTTP:
    case ProxyKind::HTTPS:
    case ProxyKind::SOCKS5:
        return true;
    default:
        return false;
    }
}

template <typename Entry>
void writeClashProxyEntry(const Proxy &node, const std::string &name, bool clashR, const WriterOptions &options,
                          Entry &entry)
{
    // name, server and port open every entry, ahead of type.
    entry.text("name", name);
    entry.text("server", node.Hostname);
    entry.number("port", node.Port);
    // Computed once. SSR and Snell never read it, and SS reads it only for v2ray-plugin.
    const TriState scv = effectiveFlag(options.skip_cert_verify_flag, node.AllowInsecure);
    switch (node.Type) {
    case ProxyKind::SS:
        addSS(node, scv, entry);
        break;
    case ProxyKind::SSR:
        addSSR(node, clashR, entry);
        break;
    case ProxyKind::VMess:
        addVMess(node, scv, options, entry);
        break;
    case ProxyKind::Trojan:
        addTrojan(node, scv, entry);
        break;
    case ProxyKind::Snell:
        addSnell(node, entry);
        break;
    case ProxyKind::HTTP:
    case ProxyKind::HTTPS:
        addHttp(node, scv, entry);
        break;
    case ProxyKind::SOCKS5:
        addSocks5(node, scv, entry);
        break;
    default:
        break;
    }
    // udp is written only as true: a False or unset effective flag leaves the key out. For
    // example, a request flag that is not given plus a node flag True writes udp: true.
    if (effectiveFlag(options.udp_flag, node.UDP) == TriState::True)
        entry.flag("udp", true);
}

// The template body lives only here, so each entry type the callers use needs an instantiation.
template void writeClashProxyEntry<ClashTreeEntry>(const Proxy &, const std::string &, bool, const WriterOptions &,
                                                   ClashTreeEntry &);
template void writeClashProxyEntry<ClashTextEntry>(const Proxy &, const std::string &, bool, const WriterOptions &,
                                                   ClashTextEntry &);
