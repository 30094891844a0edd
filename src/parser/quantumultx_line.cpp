/*
 * Reads one Quantumult X server line into a proxy node. parseQuantumultXServerLine cuts the first
 * field into server and port, rejects an unusable port, then picks a reader by the line's type.
 * Each reader walks the option fields with forEachOption. It keeps the keys only its type uses in
 * locals and passes every other key to readSharedOption, which fills the shared ServerLine. After
 * the walk the reader gives the remark its default and calls its kind's fill function. Options
 * apply in field order, so when a key appears twice the later value wins.
 */
#include "parser/quantumultx_line.h"

#include "common/keyword_hash.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "parser/link_text.h"
#include "parser/option_text.h"

namespace {

// What every line type shares: the address and the options that all types
// spell alike. Each type passes on to its builder only the flags it reads.
struct ServerLine
{
    std::string server;
    std::string port;
    std::string remark;
    // Each flag stays Undef when its option is absent; triStateFromText decides the value when it
    // is present.
    TriState udp = TriState::Undef;
    TriState tfo = TriState::Undef;
    // Comes from "tls-verification": True means the certificate check is skipped.
    TriState scv = TriState::Undef;
    TriState tls13 = TriState::Undef;
};

// Calls onOption(key, value) for every option field (the second field on).
template <typename OnOption> void forEachOption(const std::vector<std::string> &fields, OnOption onOption)
{
    std::string key, value;
    // The walk starts at 1 because fields[0] is the "host:port" address. A field that cannot be
    // split into key and value is skipped.
    for (size_t index = 1; index < fields.size(); ++index) {
        if (splitOptionAtFirstEquals(trim(fields[index], true, true), key, value))
            onOption(key, value);
    }
}

// The certificate check flag of "tls-verification": only "false" skips it.
TriState skipCertVerifyOf(const std::string &value)
{
    // Any value other than exactly "false" gives False, so the check stays on. "true", "FALSE" and
    // "" all give False.
    return value == "false" ? TriState::True : TriState::False;
}

// The options every type spells alike; other keys are left to the type.
void readSharedOption(const std::string &key, const std::string &value, ServerLine &line)
{
    // Unknown keys fall through to the default case and are dropped, so a type's own keys never
    // reach the shared fields by mistake.
    switch (hashKeyword(key)) {
    case "tag"_hash:
        line.remark = value;
        break;
    case "udp-relay"_hash:
        line.udp = triStateFromText(value);
        break;
    case "fast-open"_hash:
        line.tfo = triStateFromText(value);
        break;
    case "tls-verification"_hash:
        line.scv = skipCertVerifyOf(value);
        break;
    case "tls13"_hash:
        line.tls13 = triStateFromText(value);
        break;
    default:
        break;
    }
}

void readVMess(const std::vector<std::string> &fields, ServerLine &line, Proxy &node)
{
    // These defaults stand when a key is absent. With no "obfs" and no "aead" the node is plain
    // tcp with alterId "1".
    std::string cipher, uuid, alterId = "1", network = "tcp", host, path, tls;
    forEachOption(fields, [&](const std::string &key, const std::string &value) {
        switch (hashKeyword(key)) {
        case "method"_hash:
            cipher = value;
            break;
        case "password"_hash:
            uuid = value;
            break;
        // "ws" gives websocket without TLS, "wss" gives websocket with TLS, and "over-tls" gives
        // TLS on tcp. Any other value leaves network and tls as they were.
        case "obfs"_hash:
            if (value == "ws") {
                network = "ws";
            } else if (value == "wss") {
                network = "ws";
                tls = "tls";
            } else if (value == "over-tls") {
                tls = "tls";
            }
            break;
        case "obfs-host"_hash:
            host = value;
            break;
        case "obfs-uri"_hash:
            path = value;
            break;
        case "over-tls"_hash:
            // A later "over-tls" overrides what "obfs" set. "obfs=wss, over-tls=false" ends as
            // websocket without TLS, while the reverse order ends with TLS.
            tls = value == "true" ? "tls" : "";
            break;
        case "aead"_hash:
            // Only "true" gives alterId "0"; any other value resets it to "1".
            alterId = value == "true" ? "0" : "1";
            break;
        default:
            readSharedOption(key, value, line);
            break;
        }
    });
    // The remark is settled only after the whole walk, so a "tag" placed anywhere on the line
    // counts. Without one the default is built from server and port.
    line.remark = remarkOrDefault(line.remark, line.server, line.port);
    fillVMessNode(node, vmessDefaultGroup, line.remark, line.server, line.port, "", uuid, alterId, network, cipher,
                  path, host, "", tls, "", line.udp, line.tfo, TriState::Undef, line.tls13);
}

void readTrojan(const std::vector<std::string> &fields, ServerLine &line, Proxy &node)
{
    std::string password, overTls, host;
    forEachOption(fields, [&](const std::string &key, const std::string &value) {
        switch (hashKeyword(key)) {
        case "password"_hash:
            password = value;
            break;
        case "over-tls"_hash:
            overTls = value;
            break;
        case "tls-host"_hash:
            host = value;
            break;
        default:
            readSharedOption(key, value, line);
            break;
        }
    });
    line.remark = remarkOrDefault(line.remark, line.server, line.port);
    // TLS is on only when "over-tls" is exactly "true". "tls-host" is passed in the host slot.
    fillTrojanNode(node, trojanDefaultGroup, line.remark, line.server, line.port, password, "", host, "",
                   overTls == "true", line.udp, line.tfo, line.scv, line.tls13);
}

void readHttp(const std::vector<std::string> &fields, ServerLine &line, Proxy &node)
{
    std::string username, password, overTls;
    forEachOption(fields, [&](const std::string &key, const std::string &value) {
        switch (hashKeyword(key)) {
        case "username"_hash:
            username = value;
            break;
        case "password"_hash:
            password = value;
            break;
        case "over-tls"_hash:
            overTls = value;
            break;
        default:
            readSharedOption(key, value, line);
            break;
        }
    });
    // "none" is how these lines say that a proxy needs no credentials.
    if (username == "none")
        username.clear();
    // Both credentials are checked on their own, so a line can keep a username while its password
    // is cleared.
    if (password == "none")
        password.clear();
    line.remark = remarkOrDefault(line.remark, line.server, line.port);
    // This type passes no UDP flag, so a "udp-relay" option has no effect on HTTP nodes.
    fillHttpNode(node, httpDefaultGroup, line.remark, line.server, line.port, username, password, overTls == "true",
                 line.tfo, line.scv, line.tls13);
}

// The plugin option text of an SS line: simple-obfs or v2ray-plugin settings.
std::string ssPluginOption(const std::string &plugin, const std::string &server, const std::string &mode,
                           std::string host, const std::string &path, const std::string &tls)
{
    // With mode "http" and host "a.com" this gives "obfs=http;obfs-host=a.com".
    if (plugin == "simple-obfs")
        return "obfs=" + mode + (host.empty() ? "" : ";obfs-host=" + host);
    // An empty plugin, or any plugin other than these two, gives an empty option text.
    if (plugin != "v2ray-plugin")
        return "";
    // The host falls back to the server only when the server is a name, not an IPv4 or IPv6
    // literal.
    if (host.empty() && !isIPv4(server) && !isIPv6(server))
        host = server;
    std::string option = "mode=" + mode;
    if (!host.empty())
        option += ";host=" + host;
    if (!path.empty())
        option += ";path=" + path;
    // For server "example.com", mode "websocket", no host or path, and tls "tls", the result is
    // "mode=websocket;host=example.com;tls".
    return option + ";" + tls;
}

void readShadowsocks(const std::vector<std::string> &fields, ServerLine &line, Proxy &node)
{
    std::string cipher, password, plugin, mode, host, path, tls, protocol, protocolParam;
    forEachOption(fields, [&](const std::string &key, const std::string &value) {
        switch (hashKeyword(key)) {
        case "method"_hash:
            cipher = value;
            break;
        case "password"_hash:
            password = value;
            break;
        // "ws"/"wss" select v2ray-plugin in websocket mode, and "http"/"tls" select simple-obfs.
        // Any other value sets only the mode, which the SSR branch uses as its obfs name.
        case "obfs"_hash:
            if (value == "ws" || value == "wss") {
                mode = "websocket";
                plugin = "v2ray-plugin";
                if (value == "wss")
                    tls = "tls";
            } else if (value == "http" || value == "tls") {
                plugin = "simple-obfs";
                mode = value;
            } else {
                mode = value;
            }
            break;
        case "obfs-host"_hash:
            host = value;
            break;
        case "obfs-uri"_hash:
            path = value;
            break;
        // A non-empty "ssr-protocol" turns the whole line into an SSR node below.
        case "ssr-protocol"_hash:
            protocol = value;
            break;
        case "ssr-protocol-param"_hash:
            protocolParam = value;
            break;
        default:
            readSharedOption(key, value, line);
            break;
        }
    });
    line.remark = remarkOrDefault(line.remark, line.server, line.port);
    // In the SSR branch the obfs value becomes the SSR obfs, and "obfs-host" is passed as its obfs
    // parameter. The plugin, path, TLS settings and tls13 flag are not used.
    if (!protocol.empty()) {
        fillSSRNode(node, ssrDefaultGroup, line.remark, line.server, line.port, protocol, cipher, mode, password, host,
                    protocolParam, line.udp, line.tfo, TriState::Undef);
        return;
    }
    // Without a recognised plugin, ssPluginOption returns "", so the node gets no plugin settings.
    fillSSNode(node, ssDefaultGroup, line.remark, line.server, line.port, password, cipher, plugin,
               ssPluginOption(plugin, line.server, mode, host, path, tls), line.udp, line.tfo, TriState::Undef,
               line.tls13);
}

} // namespace

bool parseQuantumultXServerLine(const std::string &type, const std::vector<std::string> &fields, Proxy &node)
{
    if (fields.empty())
        return false;
    // Every flag starts Undef and only the options found on the line change it.
    ServerLine line;
    const std::string &address = fields[0];
    // The cut is at the last colon, so "example.com:443" gives "example.com" and "443", and an
    // unbracketed "::1:443" gives "::1" and "443".
    size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        // Without a colon the whole address fills both server and port. The port check below then
        // rejects any address that is not itself a usable port number.
        line.server = line.port = address;
    } else {
        line.server = trim(address.substr(0, colon), true, true);
        line.port = trim(address.substr(colon + 1), true, true);
    }
    // This check runs before any reader, so on failure the node is left untouched.
    if (!isUsablePort(line.port))
        return false;
    switch (hashKeyword(type)) {
    case "vmess"_hash:
        readVMess(fields, line, node);
        return true;
    case "trojan"_hash:
        readTrojan(fields, line, node);
        return true;
    case "http"_hash:
        readHttp(fields, line, node);
        return true;
    case "shadowsocks"_hash:
        readShadowsocks(fields, line, node);
        return true;
    default:
        // An unknown type returns false without touching the node.
        return false;
    }
}
