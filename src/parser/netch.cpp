/*
 * Turns Netch server objects, from a base64 share link or a settings file's "Server" array, into
 * Proxy records. Both paths parse into a local rapidjson document and pass each object to
 * fillFromServerObject. That function reads members as text, checks the port, defaults the remark
 * and group, and picks a proxy.h builder by Type.
 */
#include "parser/netch.h"

#include "common/base64.h"
#include "common/keyword_hash.h"
#include "common/string_utils.h"
#include "parser/json_document.h"
#include "parser/json_member_text.h"
#include "parser/link_text.h"

namespace {

// Fills the node from one server object; a value that is no object, or that
// gives no node, leaves it untouched.
void fillFromServerObject(const rapidjson::Value &server, Proxy &node)
{
    // A missing member reads as empty text, which the checks and defaults below treat as absent.
    auto text = [&server](const char *name) { return jsonMemberText(server, name); };
    const std::string type = text("Type");
    const std::string group = text("Group");
    std::string remark = text("Remark");
    const std::string hostname = text("Hostname");
    const TriState udp = triStateFromText(text("EnableUDP"));
    const TriState tfo = triStateFromText(text("EnableTFO"));
    const TriState scv = triStateFromText(text("AllowInsecure"));
    const std::string port = text("Port");
    // This check runs before any builder, so a refused server leaves the node as it was.
    if (!isUsablePort(port))
        return;
    const std::string cipher = text("EncryptMethod");
    const std::string password = text("Password");
    // With an empty Remark, Hostname hk1 and Port 8388 give "hk1:8388".
    remark = remarkOrDefault(remark, hostname, port);

    auto fillSS = [&] {
        fillSSNode(node, groupOrDefault(group, ssDefaultGroup), remark, hostname, port, password, cipher,
                   text("Plugin"), text("PluginOption"), udp, tfo, scv, TriState::Undef);
    };
    switch (hashKeyword(type)) {
    case "SS"_hash:
        fillSS();
        break;
    case "SSR"_hash: {
        const std::string protocol = text("Protocol");
        const std::string obfs = text("OBFS");
        // Cipher "aes-256-cfb" with obfs "plain" and protocol "origin" gives an SS node; cipher
        // "none", which is on the SSR list only, keeps it SSR.
        if (isSSCipher(cipher) && (obfs.empty() || obfs == "plain") && (protocol.empty() || protocol == "origin"))
            fillSS();
        else
            fillSSRNode(node, groupOrDefault(group, ssrDefaultGroup), remark, hostname, port, protocol, cipher, obfs,
                        password, text("OBFSParam"), text("ProtocolParam"), udp, tfo, scv);
        break;
    }
    case "VMess"_hash:
        // TLSSecure "true" becomes "tls" because fillVMessNode enables TLS only for that exact
        // text; "True" leaves TLS off.
        fillVMessNode(node, groupOrDefault(group, vmessDefaultGroup), remark, hostname, port, text("FakeType"),
                      text("UserID"), text("AlterID"), text("TransferProtocol"), cipher, text("Path"), text("Host"),
                      text("Edge"), text("TLSSecure") == "true" ? "tls" : "", text("ServerName"), udp, tfo, scv,
                      TriState::Undef);
        break;
    case "Socks5"_hash:
        fillSocksNode(node, groupOrDefault(group, socksDefaultGroup), remark, hostname, port, text("Username"),
                      password, udp, tfo, scv);
        break;
    case "HTTP"_hash:
    case "HTTPS"_hash:
        fillHttpNode(node, groupOrDefault(group, httpDefaultGroup), remark, hostname, port, text("Username"), password,
                     type == "HTTPS", tfo, scv, TriState::Undef);
        break;
    case "Trojan"_hash:
        fillTrojanNode(node, groupOrDefault(group, trojanDefaultGroup), remark, hostname, port, password,
                       text("TransferProtocol"), text("Host"), text("Path"), text("TLSSecure") == "true", udp, tfo, scv,
                       TriState::Undef);
        break;
    case "Snell"_hash:
        // A missing SnellVersion reads as 0; the cast keeps the low 16 bits, so "65538" becomes 2.
        fillSnellNode(node, groupOrDefault(group, snellDefaultGroup), remark, hostname, port, password, text("OBFS"),
                      text("Host"), static_cast<uint16_t>(toInt(text("SnellVersion"), 0)), udp, tfo, scv);
        break;
    default:
        break;
    }
}

} // namespace

void parseNetchLink(const std::string &link, Proxy &node)
{
    rapidjson::Document document;
    if (parseJsonObject(document, base64UrlDecode(dropPrefix(link, 8))))
        fillFromServerObject(document, node);
}

void parseNetchConfig(const std::string &text, std::vector<Proxy> &nodes)
{
    rapidjson::Document document;
    if (!parseJsonObject(document, text) || !document.HasMember("Server"))
        return;
    // Taken before the loop, so with three nodes already in the list, two servers get Ids 3 and 4.
    const uint32_t firstId = static_cast<uint32_t>(nodes.size());
    uint32_t index = 0;
    // Each element is read in place: the same members a link of its compact
    // JSON text would give, without writing a deeply nested element back out
    // through the recursive writer.
    for (const rapidjson::Value &server : document["Server"].GetArray()) {
        Proxy node;
        if (server.IsObject())
            fillFromServerObject(server, node);
        // Every element takes an index, filled or not, so Ids follow array positions.
        node.Id = firstId + index++;
        nodes.push_back(std::move(node));
    }
}
