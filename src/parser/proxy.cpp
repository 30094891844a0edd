/*
 * Defines the default group names, the cipher tables and the builders that write one node kind
 * into a Proxy record. Every builder first calls fillNodeCommon for kind, names, address, port and
 * flags, then stores its own fields. Kinds with no TLS 1.3 or UDP setting pass Undef there.
 * Numeric texts go through toInt with fallback 0 and a wrapping 16-bit cast, and isUsablePort lets
 * a caller check a port before that cast.
 */
#include "parser/proxy.h"

#include "common/string_utils.h"
#include "common/url.h"

#include <algorithm>

const std::string ssDefaultGroup = "SSProvider";
const std::string ssrDefaultGroup = "SSRProvider";
const std::string vmessDefaultGroup = "V2RayProvider";
const std::string socksDefaultGroup = "SocksProvider";
const std::string httpDefaultGroup = "HTTPProvider";
const std::string trojanDefaultGroup = "TrojanProvider";
const std::string snellDefaultGroup = "SnellProvider";

// Only membership is used; adding a cipher here also lets the Netch reader turn SSR servers that
// use it, with plain obfs and protocol, into SS nodes.
const std::vector<std::string> ssCipherNames = {"rc4-md5",
                                                "aes-128-gcm",
                                                "aes-192-gcm",
                                                "aes-256-gcm",
                                                "aes-128-cfb",
                                                "aes-192-cfb",
                                                "aes-256-cfb",
                                                "aes-128-ctr",
                                                "aes-192-ctr",
                                                "aes-256-ctr",
                                                "camellia-128-cfb",
                                                "camellia-192-cfb",
                                                "camellia-256-cfb",
                                                "bf-cfb",
                                                "chacha20-ietf-poly1305",
                                                "xchacha20-ietf-poly1305",
                                                "salsa20",
                                                "chacha20",
                                                "chacha20-ietf"};

// Eight of these, "none", "table", "rc4", "cast5-cfb", "des-cfb", "idea-cfb", "rc2-cfb" and
// "seed-cfb", are missing from the SS list.
const std::vector<std::string> ssrCipherNames = {
    "none",         "table",       "rc4",         "rc4-md5", "aes-128-cfb",      "aes-192-cfb",      "aes-256-cfb",
    "aes-128-ctr",  "aes-192-ctr", "aes-256-ctr", "bf-cfb",  "camellia-128-cfb", "camellia-192-cfb", "camellia-256-cfb",
    "cast5-cfb",    "des-cfb",     "idea-cfb",    "rc2-cfb", "seed-cfb",         "salsa20",          "chacha20",
    "chacha20-ietf"};

namespace {

const std::string zeroUuid = "00000000-0000-0000-0000-000000000000";

// The cast keeps the low 16 bits: 65537 becomes 1 and -1 becomes 65535; the fallback passed to
// toInt is 0.
uint16_t toUint16(const std::string &text)
{
    return static_cast<uint16_t>(toInt(text, 0));
}

} // namespace

bool isSSCipher(const std::string &cipher)
{
    // Only the three "-gcm" ciphers and the two "-poly1305" ones pass this but fail isSSRCipher.
    return contains(ssCipherNames, cipher);
}

bool isSSRCipher(const std::string &cipher)
{
    return contains(ssrCipherNames, cipher);
}

bool isUsablePort(const std::string &portText)
{
    // The range is checked on the int, before any narrowing: "70000" is refused here, though the
    // 16-bit cast would turn it into 4464.
    int port = toInt(portText, 0);
    return port >= 1 && port <= 65535;
}

// Overwrites these nine fields unconditionally, Port without a range check; Id, GroupId and every
// kind-specific field keep their values.
void fillNodeCommon(Proxy &node, ProxyKind kind, const std::string &group, const std::string &remark,
                    const std::string &server, const std::string &port, TriState udp, TriState tfo, TriState scv,
                    TriState tls13)
{
    node.Type = kind;
    node.Group = group;
    node.Remark = remark;
    node.Hostname = server;
    node.Port = toUint16(port);
    node.UDP = udp;
    node.TCPFastOpen = tfo;
    node.AllowInsecure = scv;
    node.TLS13 = tls13;
}

void fillVMessNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                   const std::string &port, const std::string &fakeType, const std::string &uuid,
                   const std::string &alterId, const std::string &network, const std::string &cipher,
                   const std::string &path, const std::string &host, const std::string &edge, const std::string &tls,
                   const std::string &sni, TriState udp, TriState tfo, TriState scv, TriState tls13)
{
    fillNodeCommon(node, ProxyKind::VMess, group, remark, server, port, udp, tfo, scv, tls13);
    node.UserId = uuid.empty() ? zeroUuid : uuid;
    node.AlterId = toUint16(alterId);
    node.EncryptMethod = cipher;
    // The default applies only to the stored value; the quic test below reads the raw network, so
    // an empty one takes the non-quic branch.
    node.TransferProtocol = network.empty() ? "tcp" : network;
    node.Edge = edge;
    node.ServerName = sni;
    // On this branch Host and Path are not written, so a record filled earlier keeps its old
    // values there.
    if (network == "quic") {
        node.QUICSecure = host;
        node.QUICSecret = path;
    } else {
        // A host-name server doubles as the host header; an address cannot.
        if (!host.empty() || isIPv4(server) || isIPv6(server))
            node.Host = trim(host, true, true);
        else
            node.Host = server;
        // Only an empty path becomes "/"; a path of spaces trims to empty.
        node.Path = path.empty() ? "/" : trim(path, true, true);
    }
    node.FakeType = fakeType;
    // This is an exact match: "TLS" or "true" leaves TLSSecure false.
    node.TLSSecure = tls == "tls";
}

void fillSSRNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                 const std::string &port, const std::string &protocol, const std::string &cipher,
                 const std::string &obfs, const std::string &password, const std::string &obfsParam,
                 const std::string &protocolParam, TriState udp, TriState tfo, TriState scv)
{
    fillNodeCommon(node, ProxyKind::SSR, group, remark, server, port, udp, tfo, scv, TriState::Undef);
    node.Password = password;
    node.EncryptMethod = cipher;
    node.Protocol = protocol;
    node.ProtocolParam = protocolParam;
    node.OBFS = obfs;
    node.OBFSParam = obfsParam;
}

void fillSSNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                const std::string &port, const std::string &password, const std::string &cipher,
                const std::string &plugin, const std::string &pluginOption, TriState udp, TriState tfo, TriState scv,
                TriState tls13)
{
    fillNodeCommon(node, ProxyKind::SS, group, remark, server, port, udp, tfo, scv, tls13);
    node.Password = password;
    node.EncryptMethod = cipher;
    // Stored even when empty, so building an SS node over an earlier record clears its plugin.
    node.Plugin = plugin;
    node.PluginOption = pluginOption;
}

void fillSocksNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                   const std::string &port, const std::string &username, const std::string &password, TriState udp,
                   TriState tfo, TriState scv)
{
    fillNodeCommon(node, ProxyKind::SOCKS5, group, remark, server, port, udp, tfo, scv, TriState::Undef);
    node.Username = username;
    node.Password = password;
}

void fillHttpNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                  const std::string &port, const std::string &username, const std::string &password, bool tls,
                  TriState tfo, TriState scv, TriState tls13)
{
    // Kind and TLSSecure come from the same flag, so an HTTPS node always has TLSSecure set and an
    // HTTP node never does.
    fillNodeCommon(node, tls ? ProxyKind::HTTPS : ProxyKind::HTTP, group, remark, server, port, TriState::Undef, tfo,
                   scv, tls13);
    node.Username = username;
    node.Password = password;
    node.TLSSecure = tls;
}

void fillTrojanNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                    const std::string &port, const std::string &password, const std::string &network,
                    const std::string &host, const std::string &path, bool tls, TriState udp, TriState tfo,
                    TriState scv, TriState tls13)
{
    fillNodeCommon(node, ProxyKind::Trojan, group, remark, server, port, udp, tfo, scv, tls13);
    node.Password = password;
    node.Host = host;
    node.TLSSecure = tls;
    // Unlike fillVMessNode there is no quic branch, so Host and Path are always written.
    node.TransferProtocol = network.empty() ? "tcp" : network;
    node.Path = path;
}

void fillSnellNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                   const std::string &port, const std::string &password, const std::string &obfs,
                   const std::string &host, uint16_t version, TriState udp, TriState tfo, TriState scv)
{
    fillNodeCommon(node, ProxyKind::Snell, group, remark, server, port, udp, tfo, scv, TriState::Undef);
    node.Password = password;
    node.OBFS = obfs;
    node.Host = host;
    // The version arrives already narrowed, so any wrapping happens in the caller.
    node.SnellVersion = version;
}
