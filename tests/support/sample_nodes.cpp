/*
 * Builds Proxy values field by field. node sets the fields shared by every kind. Each kind builder
 * starts from it with a fixed test host and port and sets its own kind's fields. The list
 * functions change single fields on builder results, so that each field appears both set and
 * unset. Every call returns fresh values, with nothing shared between calls.
 */
#include "support/sample_nodes.h"

#include <utility>

Proxy node(ProxyKind kind, const std::string &remark, const std::string &host, uint16_t port)
{
    Proxy proxy;
    proxy.Type = kind;
    proxy.Remark = remark;
    proxy.Hostname = host;
    proxy.Port = port;
    return proxy;
}

Proxy ssNode(const std::string &remark, const std::string &cipher, const std::string &password,
             const std::string &plugin, const std::string &pluginOption)
{
    // All SS nodes share this host and port, so they differ only by remark and the fields set
    // below.
    Proxy proxy = node(ProxyKind::SS, remark, "ss.example.test", 8388);
    proxy.EncryptMethod = cipher;
    proxy.Password = password;
    proxy.Plugin = plugin;
    proxy.PluginOption = pluginOption;
    return proxy;
}

Proxy ssrNode(const std::string &remark, const std::string &cipher, const std::string &protocol,
              const std::string &obfs)
{
    Proxy proxy = node(ProxyKind::SSR, remark, "ssr.example.test", 9443);
    proxy.EncryptMethod = cipher;
    // A fixed password, which ssrNodes overrides on its first node.
    proxy.Password = "ssr-pass";
    proxy.Protocol = protocol;
    proxy.OBFS = obfs;
    return proxy;
}

Proxy vmessNode(const std::string &remark, const std::string &transport, const std::string &host,
                const std::string &path)
{
    Proxy proxy = node(ProxyKind::VMess, remark, "vmess.example.test", 443);
    proxy.UserId = "b831381d-6324-4d53-ad4f-8cda48b30811";
    proxy.EncryptMethod = "auto";
    proxy.TransferProtocol = transport;
    proxy.Host = host;
    proxy.Path = path;
    return proxy;
}

Proxy trojanNode(const std::string &remark, const std::string &password, const std::string &transport,
                 const std::string &host, const std::string &path)
{
    Proxy proxy = node(ProxyKind::Trojan, remark, "trojan.example.test", 443);
    proxy.Password = password;
    proxy.TransferProtocol = transport;
    proxy.Host = host;
    proxy.Path = path;
    return proxy;
}

Proxy authNode(ProxyKind kind, const std::string &remark, const std::string &user, const std::string &password)
{
    // Port 1080 for SOCKS5, else 8080; TLSSecure is true only for HTTPS, so HTTP and SOCKS5 nodes
    // carry it false.
    Proxy proxy = node(kind, remark, "auth.example.test", kind == ProxyKind::SOCKS5 ? 1080 : 8080);
    proxy.Username = user;
    proxy.Password = password;
    proxy.TLSSecure = kind == ProxyKind::HTTPS;
    return proxy;
}

std::vector<Proxy> ssNodes()
{
    // The plugin options hold percent-escapes, and the third node has an empty password and a
    // plugin outside the other two.
    Proxy obfs = ssNode("SS obfs", "aes-256-gcm", "123456", "simple-obfs", "obfs=http;obfs-host=node1%2Eexample.test");
    obfs.UDP = TriState::True;
    Proxy v2ray = ssNode("SS v2ray", "chacha20-ietf-poly1305", "pass word", "v2ray-plugin",
                         "mode=websocket;host=a%20b;path=/ws;tls");
    v2ray.AllowInsecure = TriState::True;
    return {obfs, v2ray, ssNode("SS other plugin", "aes-128-gcm", "", "kcptun", "mode=fast")};
}

std::vector<Proxy> ssrNodes()
{
    Proxy first = ssrNode("SSR none", "none", "auth_aes128_md5", "tls1.2_ticket_auth");
    // ProtocolParam and UDP are set only on the first SSR node, so the second shows the output
    // without them.
    first.Password = "2024";
    first.ProtocolParam = "32:abc";
    first.UDP = TriState::True;
    return {first, ssrNode("SSR cfb", "aes-128-cfb", "origin", "plain")};
}

std::vector<Proxy> vmessNodes()
{
    Proxy tcp = vmessNode("VMess tcp", "tcp");
    tcp.UDP = TriState::True;
    Proxy ws = vmessNode("VMess ws", "ws", "cdn.example.test", "/ray");
    ws.TLSSecure = true;
    ws.ServerName = "sni.example.test";
    ws.AllowInsecure = TriState::False;
    Proxy h2 = vmessNode("VMess h2", "h2", "h2.example.test", "/h2");
    h2.TLSSecure = true;
    h2.AlterId = 64;
    Proxy http = vmessNode("VMess http", "http", "web.example.test", "/");
    http.Edge = "edge.example.test";
    Proxy grpc = vmessNode("VMess grpc", "grpc", "h1", "svc");
    grpc.TLSSecure = true;
    grpc.ServerName = "s1";
    grpc.AllowInsecure = TriState::True;
    // The last node is grpc without TLSSecure or ServerName, the counterpart of the grpc node that
    // has them.
    return {tcp, ws, h2, http, grpc, vmessNode("VMess grpc without sni", "grpc", "h2", "svc2")};
}

std::vector<Proxy> trojanNodes()
{
    Proxy ws = trojanNode("Trojan ws", "trojan-pass", "ws", "tj.example.test", "/tj");
    ws.AllowInsecure = TriState::False;
    // Covers ws with host and path, grpc with and without a service path, and an empty transport.
    return {ws, trojanNode("Trojan grpc", "8888", "grpc", "", "grpc-svc"),
            trojanNode("Trojan grpc without service", "p", "grpc"), trojanNode("Trojan tcp", "p", "")};
}

std::vector<Proxy> snellNodes()
{
    Proxy obfs = node(ProxyKind::Snell, "Snell obfs", "snell.example.test", 6160);
    obfs.Password = "314159";
    // SnellVersion is set only here; the second node keeps the Proxy default.
    obfs.SnellVersion = 2;
    obfs.OBFS = "http";
    obfs.Host = "bing.example.test";
    Proxy plain = node(ProxyKind::Snell, "Snell plain", "snell.example.test", 6161);
    plain.Password = "key";
    plain.OBFS = "tls";
    return {obfs, plain};
}

std::vector<Proxy> httpNodes()
{
    return {authNode(ProxyKind::HTTP, "HTTP auth", "user", "0000"), authNode(ProxyKind::HTTP, "HTTP open", "", "")};
}

std::vector<Proxy> httpsNodes()
{
    Proxy secure = authNode(ProxyKind::HTTPS, "HTTPS auth", "u", "p w");
    secure.AllowInsecure = TriState::True;
    return {secure};
}

std::vector<Proxy> socks5Nodes()
{
    Proxy auth = authNode(ProxyKind::SOCKS5, "SOCKS5 auth", "u", "1080");
    auth.UDP = TriState::True;
    return {auth, authNode(ProxyKind::SOCKS5, "SOCKS5 open", "", "")};
}

std::vector<Proxy> mixedNodes()
{
    // By index: the obfs SS node, the ws VMess node, the grpc Trojan node with a service path, and
    // the authenticated SOCKS5 node; reordering those lists changes this mix.
    return {ssNodes()[0], vmessNodes()[1], trojanNodes()[1], socks5Nodes()[0]};
}

ProxyGroupSpec group(const std::string &name, GroupKind kind, std::vector<std::string> rules)
{
    ProxyGroupSpec spec;
    spec.name = name;
    spec.type = kind;
    // rules is taken by value and moved, so a temporary list passed in is never copied.
    spec.rule = std::move(rules);
    return spec;
}
