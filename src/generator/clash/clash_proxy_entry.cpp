#include "generator/clash/clash_proxy_entry.h"

#include "common/keyword_hash.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "generator/clash/yaml_text.h"
#include "generator/plugin_options.h"
#include "generator/writer_helpers.h"

#include <algorithm>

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
    return triStateGiven(requestFlag) ? requestFlag : nodeFlag;
}

void addSkipCertVerify(YAML::Node &map, TriState scv)
{
    if (triStateGiven(scv))
        setYamlFlag(map["skip-cert-verify"], scv == TriState::True);
}

void addTextWhenNotEmpty(YAML::Node &map, const std::string &key, const std::string &value)
{
    if (!value.empty())
        setYamlText(map[key], value);
}

// Nodes below an entry are filled in place, through handles into the
// entry: a node made apart would bring a store of its own, which the YAML
// library then has to merge into the document's.
void setOneElementSequence(YAML::Node node, const std::string &value)
{
    setYamlText(node[0], value);
}

void addSSPlugin(const Proxy &node, TriState scv, YAML::Node &entry)
{
    // Plugin options are "a=b;c=d"; as a query text getUrlArg can read them.
    const std::string opts = replaceAll(node.PluginOption, ";", "&");
    switch (hashKeyword(node.Plugin)) {
    case "simple-obfs"_hash:
    case "obfs-local"_hash: {
        entry["plugin"] = "obfs";
        YAML::Node pluginOpts = entry["plugin-opts"];
        setYamlText(pluginOpts["mode"], urlDecode(getUrlArg(opts, "obfs")));
        setYamlText(pluginOpts["host"], urlDecode(getUrlArg(opts, "obfs-host")));
        break;
    }
    case "v2ray-plugin"_hash: {
        entry["plugin"] = "v2ray-plugin";
        YAML::Node pluginOpts = entry["plugin-opts"];
        setYamlText(pluginOpts["mode"], getUrlArg(opts, "mode"));
        setYamlText(pluginOpts["host"], getUrlArg(opts, "host"));
        setYamlText(pluginOpts["path"], getUrlArg(opts, "path"));
        setYamlFlag(pluginOpts["tls"], pluginOptionsEnableTls(opts));
        setYamlFlag(pluginOpts["mux"], opts.find("mux") != std::string::npos);
        addSkipCertVerify(pluginOpts, scv);
        break;
    }
    default:
        break;
    }
}

bool addSS(const Proxy &node, TriState scv, const WriterOptions &options, YAML::Node &entry)
{
    if (options.filter_deprecated_nodes && node.EncryptMethod == "chacha20")
        return false;
    entry["type"] = "ss";
    setYamlText(entry["cipher"], node.EncryptMethod);
    setYamlText(entry["password"], node.Password);
    addSSPlugin(node, scv, entry);
    return true;
}

bool addSSR(const Proxy &node, bool clashR, const WriterOptions &options, YAML::Node &entry)
{
    if (options.filter_deprecated_nodes) {
        if (!clashR && !contains(clashSsrCiphers, node.EncryptMethod))
            return false;
        if (!contains(clashSsrProtocols, node.Protocol) || !contains(clashSsrObfs, node.OBFS))
            return false;
    }
    entry["type"] = "ssr";
    setYamlText(entry["cipher"], node.EncryptMethod == "none" ? "dummy" : node.EncryptMethod);
    setYamlText(entry["password"], node.Password);
    setYamlText(entry["protocol"], node.Protocol);
    setYamlText(entry["obfs"], node.OBFS);
    setYamlText(entry[clashR ? "protocolparam" : "protocol-param"], node.ProtocolParam);
    setYamlText(entry[clashR ? "obfsparam" : "obfs-param"], node.OBFSParam);
    return true;
}

void setTextOrSequence(YAML::Node node, const std::string &value, bool asSequence)
{
    if (asSequence)
        setOneElementSequence(node, value);
    else
        setYamlText(node, value);
}

// "Host" and "Edge" headers, each only when not empty; single texts or
// one-element sequences.
void setHostEdgeHeaders(YAML::Node headers, const Proxy &node, bool asSequences)
{
    if (!node.Host.empty())
        setTextOrSequence(headers["Host"], node.Host, asSequences);
    if (!node.Edge.empty())
        setTextOrSequence(headers["Edge"], node.Edge, asSequences);
}

bool addVMessTransport(const Proxy &node, const WriterOptions &options, YAML::Node &entry)
{
    const bool hasHeaders = !node.Host.empty() || !node.Edge.empty();
    switch (hashKeyword(node.TransferProtocol)) {
    case "tcp"_hash:
        return true;
    case "ws"_hash:
        entry["network"] = "ws";
        if (options.clash_use_new_field_name) {
            YAML::Node wsOpts = entry["ws-opts"];
            setYamlText(wsOpts["path"], node.Path);
            if (hasHeaders)
                setHostEdgeHeaders(wsOpts["headers"], node, false);
        } else {
            setYamlText(entry["ws-path"], node.Path);
            if (hasHeaders)
                setHostEdgeHeaders(entry["ws-headers"], node, false);
        }
        return true;
    case "h2"_hash: {
        entry["network"] = "h2";
        YAML::Node h2Opts = entry["h2-opts"];
        setYamlText(h2Opts["path"], node.Path);
        if (!node.Host.empty())
            setOneElementSequence(h2Opts["host"], node.Host);
        return true;
    }
    case "http"_hash: {
        entry["network"] = "http";
        YAML::Node httpOpts = entry["http-opts"];
        httpOpts["method"] = "GET";
        setOneElementSequence(httpOpts["path"], node.Path);
        if (hasHeaders)
            setHostEdgeHeaders(httpOpts["headers"], node, true);
        return true;
    }
    case "grpc"_hash: {
        entry["network"] = "grpc";
        setYamlText(entry["servername"], node.Host);
        setYamlText(entry["grpc-opts"]["grpc-service-name"], node.Path);
        return true;
    }
    default:
        return false;
    }
}

bool addVMess(const Proxy &node, TriState scv, const WriterOptions &options, YAML::Node &entry)
{
    entry["type"] = "vmess";
    setYamlText(entry["uuid"], node.UserId);
    setYamlNumber(entry["alterId"], node.AlterId);
    setYamlText(entry["cipher"], node.EncryptMethod);
    setYamlFlag(entry["tls"], node.TLSSecure);
    addSkipCertVerify(entry, scv);
    addTextWhenNotEmpty(entry, "servername", node.ServerName);
    return addVMessTransport(node, options, entry);
}

void addTrojan(const Proxy &node, TriState scv, YAML::Node &entry)
{
    entry["type"] = "trojan";
    setYamlText(entry["password"], node.Password);
    addTextWhenNotEmpty(entry, "sni", node.Host);
    addSkipCertVerify(entry, scv);
    switch (hashKeyword(node.TransferProtocol)) {
    case "ws"_hash: {
        entry["network"] = "ws";
        YAML::Node wsOpts = entry["ws-opts"];
        setYamlText(wsOpts["path"], node.Path);
        if (!node.Host.empty())
            setYamlText(wsOpts["headers"]["Host"], node.Host);
        break;
    }
    case "grpc"_hash:
        entry["network"] = "grpc";
        if (!node.Path.empty())
            setYamlText(entry["grpc-opts"]["grpc-service-name"], node.Path);
        break;
    default:
        break;
    }
}

void addSnell(const Proxy &node, YAML::Node &entry)
{
    entry["type"] = "snell";
    setYamlText(entry["psk"], node.Password);
    if (node.SnellVersion != 0)
        setYamlNumber(entry["version"], node.SnellVersion);
    if (!node.OBFS.empty()) {
        YAML::Node obfsOpts = entry["obfs-opts"];
        setYamlText(obfsOpts["mode"], node.OBFS);
        addTextWhenNotEmpty(obfsOpts, "host", node.Host);
    }
}

void addHttp(const Proxy &node, TriState scv, YAML::Node &entry)
{
    entry["type"] = "http";
    addTextWhenNotEmpty(entry, "username", node.Username);
    addTextWhenNotEmpty(entry, "password", node.Password);
    setYamlFlag(entry["tls"], node.TLSSecure);
    addSkipCertVerify(entry, scv);
}

void addSocks5(const Proxy &node, TriState scv, YAML::Node &entry)
{
    entry["type"] = "socks5";
    addTextWhenNotEmpty(entry, "username", node.Username);
    addTextWhenNotEmpty(entry, "password", node.Password);
    addSkipCertVerify(entry, scv);
}

bool addKindKeys(const Proxy &node, bool clashR, const WriterOptions &options, YAML::Node &entry)
{
    const TriState scv = effectiveFlag(options.skip_cert_verify_flag, node.AllowInsecure);
    switch (node.Type) {
    case ProxyKind::SS:
        return addSS(node, scv, options, entry);
    case ProxyKind::SSR:
        return addSSR(node, clashR, options, entry);
    case ProxyKind::VMess:
        return addVMess(node, scv, options, entry);
    case ProxyKind::Trojan:
        addTrojan(node, scv, entry);
        return true;
    case ProxyKind::Snell:
        addSnell(node, entry);
        return true;
    case ProxyKind::HTTP:
    case ProxyKind::HTTPS:
        addHttp(node, scv, entry);
        return true;
    case ProxyKind::SOCKS5:
        addSocks5(node, scv, entry);
        return true;
    default:
        return false;
    }
}

} // namespace

bool fillClashProxyEntry(const Proxy &node, const std::string &name, bool clashR, const WriterOptions &options,
                         YAML::Node &entry)
{
    setYamlText(entry["name"], name);
    setYamlText(entry["server"], node.Hostname);
    setYamlNumber(entry["port"], node.Port);
    if (!addKindKeys(node, clashR, options, entry))
        return false;
    if (effectiveFlag(options.udp_flag, node.UDP) == TriState::True)
        setYamlFlag(entry["udp"], true);
    return true;
}
