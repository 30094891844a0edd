#include "parser/clash_proxies.h"

#include "common/keyword_hash.h"
#include "common/string_utils.h"

#include <unordered_map>

namespace {

// A value of the document: absent and null read as the empty text, a scalar
// as written, a list or map raises YAML::TypedBadConversion<std::string>.
std::string textOf(const YAML::Node &value)
{
    if (!value.IsDefined() || value.IsNull())
        return "";
    return value.as<std::string>();
}

// The value under key. An absent or null parent has no members (no error);
// a scalar parent raises YAML::BadSubscript.
YAML::Node member(const YAML::Node &parent, const char *key)
{
    if (!parent.IsDefined() || parent.IsNull())
        return YAML::Node(YAML::NodeType::Undefined);
    return parent[key];
}

// One list entry with its keys indexed once: yaml-cpp searches a map
// linearly, turning every key into text again on each lookup, and an entry
// is looked up a dozen times. The first of equal keys counts, as in yaml-cpp.
class EntryView
{
  public:
    // A zombie entry raises YAML::InvalidNode here.
    explicit EntryView(const YAML::Node &entry) : entry_(entry), isMap_(entry.IsMap())
    {
        if (!isMap_)
            return;
        for (const auto &pair : entry_) {
            if (pair.first.IsScalar())
                keys_.emplace(pair.first.Scalar(), pair.second);
        }
    }

    // As member() on the entry: a plain-text entry raises YAML::BadSubscript.
    YAML::Node operator[](const char *key) const
    {
        if (!isMap_)
            return member(entry_, key);
        auto found = keys_.find(key);
        return found == keys_.end() ? YAML::Node(YAML::NodeType::Undefined) : found->second;
    }

  private:
    YAML::Node entry_;
    bool isMap_;
    std::unordered_map<std::string, YAML::Node> keys_;
};

YAML::Node member(const EntryView &entry, const char *key)
{
    return entry[key];
}

template <typename Map> std::string memberText(const Map &parent, const char *key)
{
    return textOf(member(parent, key));
}

template <typename Map> bool has(const Map &parent, const char *key)
{
    return member(parent, key).IsDefined();
}

// Element 0 of a list; a plain text raises YAML::BadSubscript.
std::string firstElementText(const YAML::Node &list)
{
    if (!list.IsDefined() || list.IsNull())
        return "";
    return textOf(list[0]);
}

// A flag's text with YAML's boolean words ("True", "yes", "off" ...) read as
// "true" or "false"; any other text stays as written.
template <typename Map> std::string flagText(const Map &parent, const char *key)
{
    YAML::Node value = member(parent, key);
    bool flag = false;
    if (value.IsDefined() && value.IsScalar() && YAML::convert<bool>::decode(value, flag))
        return flag ? "true" : "false";
    return textOf(value);
}

// yaml-cpp's own boolean reading: absent or null is false, a non-boolean raises.
bool flagOf(const YAML::Node &parent, const char *key)
{
    YAML::Node value = member(parent, key);
    return value.IsDefined() && !value.IsNull() && value.as<bool>();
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

// "AEAD_AES_128_GCM" style names of old documents to the usual cipher names.
std::string convertCipherName(const std::string &cipher)
{
    if (cipher == "AEAD_CHACHA20_POLY1305")
        return "chacha20-ietf-poly1305";
    if (cipher.find("AEAD") == std::string::npos)
        return cipher;
    return toLower(replaceAll(replaceAll(cipher, "AEAD_", ""), "_", "-"));
}

void readSS(const EntryView &entry, const ClashEntry &common, Proxy &node)
{
    std::string plugin, mode, host, path, tlsItem, muxItem;
    if (has(entry, "plugin")) {
        const std::string name = memberText(entry, "plugin");
        const YAML::Node options = member(entry, "plugin-opts");
        if (name == "obfs") {
            plugin = "obfs-local";
            if (options.IsDefined()) {
                mode = memberText(options, "mode");
                host = memberText(options, "host");
            }
        } else if (name == "v2ray-plugin") {
            plugin = "v2ray-plugin";
            if (options.IsDefined()) {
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
               convertCipherName(memberText(entry, "cipher")), plugin, pluginOption, common.udp, TriState::Undef,
               common.scv, TriState::Undef);
}

// The first key when present (even null), else the second.
std::string textOfEither(const EntryView &entry, const char *first, const char *second)
{
    return memberText(entry, has(entry, first) ? first : second);
}

void readSSR(const EntryView &entry, const ClashEntry &common, Proxy &node)
{
    std::string cipher = memberText(entry, "cipher");
    if (cipher == "dummy")
        cipher = "none";
    fillSSRNode(node, ssrDefaultGroup, common.name, common.server, common.port, memberText(entry, "protocol"), cipher,
                memberText(entry, "obfs"), memberText(entry, "password"),
                textOfEither(entry, "obfs-param", "obfsparam"), textOfEither(entry, "protocol-param", "protocolparam"),
                common.udp, TriState::Undef, common.scv);
}

void readVMess(const EntryView &entry, const ClashEntry &common, Proxy &node)
{
    const std::string network = has(entry, "network") ? memberText(entry, "network") : "tcp";
    std::string path, host, edge;
    switch (hashKeyword(network)) {
    case "ws"_hash:
        if (has(entry, "ws-opts")) {
            const YAML::Node options = member(entry, "ws-opts");
            path = has(options, "path") ? memberText(options, "path") : "/";
            const YAML::Node headers = member(options, "headers");
            host = memberText(headers, "Host");
            edge = memberText(headers, "Edge");
        } else {
            path = has(entry, "ws-path") ? memberText(entry, "ws-path") : "/";
            const YAML::Node headers = member(entry, "ws-headers");
            host = memberText(headers, "Host");
            edge = memberText(headers, "Edge");
        }
        break;
    case "h2"_hash: {
        const YAML::Node options = member(entry, "h2-opts");
        path = memberText(options, "path");
        host = firstElementText(member(options, "host"));
        break;
    }
    case "http"_hash: {
        const YAML::Node options = member(entry, "http-opts");
        path = firstElementText(member(options, "path"));
        host = firstElementText(member(member(options, "headers"), "Host"));
        break;
    }
    case "grpc"_hash:
        host = memberText(entry, "servername");
        path = memberText(member(entry, "grpc-opts"), "grpc-service-name");
        break;
    default:
        break;
    }
    const std::string tls = flagText(entry, "tls") == "true" ? "tls" : "";
    fillVMessNode(node, vmessDefaultGroup, common.name, common.server, common.port, "", memberText(entry, "uuid"),
                  memberText(entry, "alterId"), network, memberText(entry, "cipher"), path, host, edge, tls,
                  memberText(entry, "servername"), common.udp, TriState::Undef, common.scv, TriState::Undef);
}

void readTrojan(const EntryView &entry, const ClashEntry &common, Proxy &node)
{
    std::string network = memberText(entry, "network"), path;
    if (network == "ws")
        path = memberText(member(entry, "ws-opts"), "path");
    else if (network == "grpc")
        path = memberText(member(entry, "grpc-opts"), "grpc-service-name");
    else
        network = "tcp";
    fillTrojanNode(node, trojanDefaultGroup, common.name, common.server, common.port, memberText(entry, "password"),
                   network, memberText(entry, "sni"), path, true, common.udp, TriState::Undef, common.scv,
                   TriState::Undef);
}

void readSnell(const EntryView &entry, const ClashEntry &common, Proxy &node)
{
    const YAML::Node options = member(entry, "obfs-opts");
    fillSnellNode(node, snellDefaultGroup, common.name, common.server, common.port, memberText(entry, "psk"),
                  memberText(options, "mode"), memberText(options, "host"),
                  static_cast<uint16_t>(toInt(memberText(entry, "version"), 0)), common.udp, TriState::Undef,
                  common.scv);
}

// Fills the node from one list entry; false when the entry gives no node.
bool readEntry(const YAML::Node &listEntry, Proxy &node)
{
    const EntryView entry(listEntry);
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

} // namespace

void parseClashProxies(const YAML::Node &root, std::vector<Proxy> &nodes)
{
    const YAML::Node list = root[root["proxies"].IsDefined() ? "proxies" : "Proxy"];
    for (size_t index = 0; index < list.size(); ++index) {
        Proxy node;
        if (!readEntry(list[index], node))
            continue;
        node.Id = static_cast<uint32_t>(nodes.size());
        nodes.push_back(std::move(node));
    }
}
