#include "support/node_print.h"

#include <cstdio>

namespace {

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x", byte);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace

std::string proxyKindName(ProxyKind kind)
{
    switch (kind) {
    case ProxyKind::Unknown:
        return "Unknown";
    case ProxyKind::SS:
        return "SS";
    case ProxyKind::SSR:
        return "SSR";
    case ProxyKind::VMess:
        return "VMess";
    case ProxyKind::Trojan:
        return "Trojan";
    case ProxyKind::Snell:
        return "Snell";
    case ProxyKind::HTTP:
        return "HTTP";
    case ProxyKind::HTTPS:
        return "HTTPS";
    case ProxyKind::SOCKS5:
        return "SOCKS5";
    }
    return std::to_string(static_cast<int32_t>(kind));
}

std::string triStateName(TriState state)
{
    switch (state) {
    case TriState::Undef:
        return "Undef";
    case TriState::False:
        return "False";
    case TriState::True:
        return "True";
    }
    return std::to_string(static_cast<int>(state));
}

std::string printNode(const Proxy &node)
{
    std::string line;
    auto add = [&line](const char *name, const std::string &value) {
        if (!line.empty())
            line += ' ';
        line += name;
        line += '=';
        line += value;
    };
    add("Type", proxyKindName(node.Type));
    add("Id", std::to_string(node.Id));
    add("GroupId", std::to_string(node.GroupId));
    add("Group", quoted(node.Group));
    add("Remark", quoted(node.Remark));
    add("Hostname", quoted(node.Hostname));
    add("Port", std::to_string(node.Port));
    add("Username", quoted(node.Username));
    add("Password", quoted(node.Password));
    add("EncryptMethod", quoted(node.EncryptMethod));
    add("Plugin", quoted(node.Plugin));
    add("PluginOption", quoted(node.PluginOption));
    add("Protocol", quoted(node.Protocol));
    add("ProtocolParam", quoted(node.ProtocolParam));
    add("OBFS", quoted(node.OBFS));
    add("OBFSParam", quoted(node.OBFSParam));
    add("UserId", quoted(node.UserId));
    add("AlterId", std::to_string(node.AlterId));
    add("TransferProtocol", quoted(node.TransferProtocol));
    add("FakeType", quoted(node.FakeType));
    add("TLSSecure", node.TLSSecure ? "true" : "false");
    add("Host", quoted(node.Host));
    add("Path", quoted(node.Path));
    add("Edge", quoted(node.Edge));
    add("QUICSecure", quoted(node.QUICSecure));
    add("QUICSecret", quoted(node.QUICSecret));
    add("UDP", triStateName(node.UDP));
    add("TCPFastOpen", triStateName(node.TCPFastOpen));
    add("AllowInsecure", triStateName(node.AllowInsecure));
    add("TLS13", triStateName(node.TLS13));
    add("SnellVersion", std::to_string(node.SnellVersion));
    add("ServerName", quoted(node.ServerName));
    return line;
}
