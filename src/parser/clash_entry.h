// The conversion of one entry of a Clash "proxies" list into a node, shared
// by the two readers of the list: the one over yaml-cpp's loaded document
// and the one over libyaml's events. Each reader supplies an entry type; the
// field logic below is written once against it, so both readers give the
// same node for the same entry. Nothing is logged; no state is kept.
//
// An entry type E offers E::member(key) returning a value type V, and V
// offers:
//   member(key)       the value under key: none for an absent or null parent;
//                     for a text parent, the reader's failure (below);
//   isDefined()       false for an absent value;
//   isNull()          true for a YAML null ("~", "null", nothing);
//   text()            "" for absent or null, the text of a scalar; for a list
//                     or map, the reader's failure;
//   readsAsBool(flag) true, with flag set, for a scalar holding one of YAML's
//                     boolean words ("True", "yes", "off" ...);
//   asBool()          that boolean; for anything else, the reader's failure;
//   first()           element 0 of a list (none when empty); for a text or a
//                     map, the reader's failure.
// The reader over the loaded document fails by raising yaml-cpp's exception;
// the reader over events marks its entry unsure and returns a neutral value.
#pragma once

#include "common/keyword_hash.h"
#include "common/string_utils.h"
#include "parser/proxy.h"

#include <string>

// "AEAD_AES_128_GCM" style names of old documents to the usual cipher names.
std::string convertClashCipherName(const std::string &cipher);

namespace clash_entry_detail {

template <typename Map> std::string memberText(const Map &parent, const char *key)
{
    return parent.member(key).text();
}

template <typename Map> bool has(const Map &parent, const char *key)
{
    return parent.member(key).isDefined();
}

// Element 0 of a list as text; absent or null gives "".
template <typename Value> std::string firstElementText(const Value &list)
{
    if (!list.isDefined() || list.isNull())
        return "";
    return list.first().text();
}

// A flag's text with YAML's boolean words ("True", "yes", "off" ...) read as
// "true" or "false"; any other text stays as written.
template <typename Map> std::string flagText(const Map &parent, const char *key)
{
    const auto value = parent.member(key);
    bool flag = false;
    if (value.readsAsBool(flag))
        return flag ? "true" : "false";
    return value.text();
}

// YAML's boolean reading: absent or null is false, a non-boolean fails.
template <typename Map> bool flagOf(const Map &parent, const char *key)
{
    const auto value = parent.member(key);
    return value.isDefined() && !value.isNull() && value.asBool();
}

// The fields every entry type shares.
struct ClashEntry
{
    std::string name;
    std::string server;
    std::string port;
    TriState udp = TriState::Undef;
    TriState scv = TriState::Undef;
};

template <typename Entry> void readSS(const Entry &entry, const ClashEntry &common, Proxy &node)
{
    std::string plugin, mode, host, path, tlsItem, muxItem;
    if (has(entry, "plugin")) {
        const std::string name = memberText(entry, "plugin");
        const auto options = entry.member("plugin-opts");
        if (name == "obfs") {
            plugin = "obfs-local";
            if (options.isDefined()) {
                mode = memberText(options, "mode");
                host = memberText(options, "host");
            }
        } else if (name == "v2ray-plugin") {
            plugin = "v2ray-plugin";
            if (options.isDefined()) {
                mode = memberText(options, "mode");
                host = memberText(options, "host");
                path = memberText(options, "path");
                tlsItem = flagOf(options, "tls") ? "tls;" : "";
                muxItem = flagOf(options, "mux") ? "mux=4;" : "";
            }
        }
    } else if (has(entry, "obfs")) {
        plugin = "obfs-local";
        mode = memberText(entry, "obfs");
        host = memberText(entry, "obfs-host");
    }
    std::string pluginOption;
    if (plugin == "obfs-local") {
        pluginOption = "obfs=" + mode + (host.empty() ? "" : ";obfs-host=" + host);
    } else if (plugin == "v2ray-plugin") {
        pluginOption = "mode=" + mode + ";" + tlsItem + muxItem;
        if (!host.empty())
            pluginOption += "host=" + host + ";";
        if (!path.empty())
            pluginOption += "path=" + path + ";";
    }
    fillSSNode(node, ssDefaultGroup, common.name, common.server, common.port, memberText(entry, "password"),
               convertClashCipherName(memberText(entry, "cipher")), plugin, pluginOption, common.udp, TriState::Undef,
               common.scv, TriState::Undef);
}

// The first key when present (even null), else the second.
template <typename Entry> std::string textOfEither(const Entry &entry, const char *first, const char *second)
{
    return memberText(entry, has(entry, first) ? first : second);
}

template <typename Entry> void readSSR(const Entry &entry, const ClashEntry &common, Proxy &node)
{
    std::string cipher = memberText(entry, "cipher");
    if (cipher == "dummy")
        cipher = "none";
    fillSSRNode(node, ssrDefaultGroup, common.name, common.server, common.port, memberText(entry, "protocol"), cipher,
                memberText(entry, "obfs"), memberText(entry, "password"),
                textOfEither(entry, "obfs-param", "obfsparam"), textOfEither(entry, "protocol-param", "protocolparam"),
                common.udp, TriState::Undef, common.scv);
}

template <typename Entry> void readVMess(const Entry &entry, const ClashEntry &common, Proxy &node)
{
    const std::string network = has(entry, "network") ? memberText(entry, "network") : "tcp";
    std::string path, host, edge;
    switch (hashKeyword(network)) {
    case "ws"_hash:
        if (has(entry, "ws-opts")) {
            const auto options = entry.member("ws-opts");
            path = has(options, "path") ? memberText(options, "path") : "/";
            const auto headers = options.member("headers");
            host = memberText(headers, "Host");
            edge = memberText(headers, "Edge");
        } else {
            path = has(entry, "ws-path") ? memberText(entry, "ws-path") : "/";
            const auto headers = entry.member("ws-headers");
            host = memberText(headers, "Host");
            edge = memberText(headers, "Edge");
        }
        break;
    case "h2"_hash: {
        const auto options = entry.member("h2-opts");
        path = memberText(options, "path");
        host = firstElementText(options.member("host"));
        break;
    }
    case "http"_hash: {
        const auto options = entry.member("http-opts");
        path = firstElementText(options.member("path"));
        host = firstElementText(options.member("headers").member("Host"));
        break;
    }
    case "grpc"_hash:
        host = memberText(entry, "servername");
        path = memberText(entry.member("grpc-opts"), "grpc-service-name");
        break;
    default:
        break;
    }
    const std::string tls = flagText(entry, "tls") == "true" ? "tls" : "";
    fillVMessNode(node, vmessDefaultGroup, common.name, common.server, common.port, "", memberText(entry, "uuid"),
                  memberText(entry, "alterId"), network, memberText(entry, "cipher"), path, host, edge, tls,
                  memberText(entry, "servername"), common.udp, TriState::Undef, common.scv, TriState::Undef);
}

template <typename Entry> void readTrojan(const Entry &entry, const ClashEntry &common, Proxy &node)
{
    std::string network = memberText(entry, "network"), path;
    if (network == "ws")
        path = memberText(entry.member("ws-opts"), "path");
    else if (network == "grpc")
        path = memberText(entry.member("grpc-opts"), "grpc-service-name");
    else
        network = "tcp";
    fillTrojanNode(node, trojanDefaultGroup, common.name, common.server, common.port, memberText(entry, "password"),
                   network, memberText(entry, "sni"), path, true, common.udp, TriState::Undef, common.scv,
                   TriState::Undef);
}

template <typename Entry> void readSnell(const Entry &entry, const ClashEntry &common, Proxy &node)
{
    const auto options = entry.member("obfs-opts");
    fillSnellNode(node, snellDefaultGroup, common.name, common.server, common.port, memberText(entry, "psk"),
                  memberText(options, "mode"), memberText(options, "host"),
                  static_cast<uint16_t>(toInt(memberText(entry, "version"), 0)), common.udp, TriState::Undef,
                  common.scv);
}

} // namespace clash_entry_detail

// Fills the node from one list entry and returns true; false when the entry
// gives no node. Entry types: ss, ssr, vmess, trojan, http, socks5, snell
// (exact). Entries without a type, of another type or with a port outside
// 1-65535 give no node. The flags "udp", "skip-cert-verify" and "tls" read as
// the booleans YAML means. Failures are the entry type's (see above).
template <typename Entry> bool readClashEntry(const Entry &entry, Proxy &node)
{
    using namespace clash_entry_detail;
    const std::string type = memberText(entry, "type");
    ClashEntry common;
    common.name = memberText(entry, "name");
    common.server = memberText(entry, "server");
    common.port = memberText(entry, "port");
    if (!isUsablePort(common.port))
        return false;
    common.udp = triStateFromText(flagText(entry, "udp"));
    common.scv = triStateFromText(flagText(entry, "skip-cert-verify"));
    switch (hashKeyword(type)) {
    case "ss"_hash:
        readSS(entry, common, node);
        return true;
    case "ssr"_hash:
        readSSR(entry, common, node);
        return true;
    case "vmess"_hash:
        readVMess(entry, common, node);
        return true;
    case "trojan"_hash:
        readTrojan(entry, common, node);
        return true;
    case "http"_hash:
        fillHttpNode(node, httpDefaultGroup, common.name, common.server, common.port, memberText(entry, "username"),
                     memberText(entry, "password"), flagText(entry, "tls") == "true", TriState::Undef, common.scv,
                     TriState::Undef);
        return true;
    case "socks5"_hash:
        fillSocksNode(node, socksDefaultGroup, common.name, common.server, common.port, memberText(entry, "username"),
                      memberText(entry, "password"), TriState::Undef, TriState::Undef, TriState::Undef);
        return true;
    case "snell"_hash:
        readSnell(entry, common, node);
        return true;
    default:
        return false;
    }
}
