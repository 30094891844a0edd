/*
 * Reads a V2Ray JSON configuration into VMess, Shadowsocks or SOCKS nodes. parseV2RayJsonConfig
 * first scans the raw text for how three settings keys are spelled, then parses it and picks a
 * reader by shape. A document with "outbounds" goes to readCoreConfig, which yields at most one
 * node. Any other document goes to readClientConfig, which reads a list of "vmess" entries grouped
 * by "subItem". The found spellings reach readCoreConfig as the member names it looks up.
 */
#include "parser/v2ray_json_config.h"

#include "common/regex.h"
#include "parser/json_document.h"
#include "parser/json_member_text.h"
#include "parser/link_text.h"

#include <map>

namespace {

// The settings keys as the file spells them: the first spelling found in
// any letter case, else the usual one.
struct SettingsKeys
{
    std::string stream = "streamSettings";
    std::string tcp = "tcpSettings";
    std::string ws = "wsSettings";
};

SettingsKeys findSettingsKeys(const std::string &text)
{
    SettingsKeys keys;
    // Group 1 wraps the whole match, so the file's own letter case is captured. The later
    // HasMember lookups need that exact spelling; with no match the usual spelling stays.
    regexCapture(text, "((?i)streamsettings)", 2, nullptr, &keys.stream);
    regexCapture(text, "((?i)tcpsettings)", 2, nullptr, &keys.tcp);
    regexCapture(text, "((?i)wssettings)", 2, nullptr, &keys.ws);
    return keys;
}

void readHeaderHosts(const rapidjson::Value &headers, std::string &host, std::string &edge)
{
    host = jsonMemberText(headers, "Host");
    edge = jsonMemberText(headers, "Edge");
}

void readCoreConfig(const rapidjson::Value &root, const SettingsKeys &keys, std::vector<Proxy> &nodes)
{
    // Only the first outbound, its first vnext server and that server's first user are read.
    const rapidjson::Value &outbounds = root["outbounds"];
    if (outbounds.Empty())
        return;
    const rapidjson::Value &outbound = outbounds[0];
    if (!outbound.HasMember("settings") || !outbound["settings"].HasMember("vnext"))
        return;
    const rapidjson::Value &vnext = outbound["settings"]["vnext"];
    if (vnext.Empty())
        return;
    const rapidjson::Value &server = vnext[0];
    const std::string address = jsonMemberText(server, "address");
    const std::string port = jsonMemberText(server, "port");
    // An unusable port drops the whole configuration, and nothing is appended.
    if (!isUsablePort(port))
        return;
    std::string uuid, alterId, cipher;
    const rapidjson::Value &users = server["users"];
    if (!users.Empty()) {
        uuid = jsonMemberText(users[0], "id");
        alterId = jsonMemberText(users[0], "alterId");
        cipher = jsonMemberText(users[0], "security");
    }
    std::string network, tls, path, host, edge, fakeType;
    if (outbound.HasMember(keys.stream)) {
        const rapidjson::Value &stream = outbound[keys.stream];
        network = jsonMemberText(stream, "network");
        tls = jsonMemberText(stream, "security");
        // The websocket path and headers are read only when network is ws.
        if (network == "ws" && stream.HasMember(keys.ws)) {
            const rapidjson::Value &ws = stream[keys.ws];
            path = jsonMemberText(ws, "path");
            if (ws.HasMember("headers"))
                readHeaderHosts(ws["headers"], host, edge);
        }
        if (stream.HasMember(keys.tcp)) {
            const rapidjson::Value &tcp = stream[keys.tcp];
            if (tcp.IsObject() && tcp.HasMember("header")) {
                const rapidjson::Value &header = tcp["header"];
                fakeType = jsonMemberText(header, "type");
                // An HTTP-camouflaged tcp header is read after the ws block. It overrides path
                // with the first request path element, and host and edge with the request headers.
                if (fakeType == "http" && header.HasMember("request")) {
                    const rapidjson::Value &request = header["request"];
                    if (request.HasMember("path") && !request["path"].Empty())
                        jsonValueText(request["path"][0], path);
                    if (request.HasMember("headers"))
                        readHeaderHosts(request["headers"], host, edge);
                }
            }
        }
    }
    Proxy node;
    // The remark is always the default built from address and port, and the tcp header type goes
    // in as the fake type.
    fillVMessNode(node, vmessDefaultGroup, defaultRemark(address, port), address, port, fakeType, uuid, alterId,
                  network, cipher, path, host, edge, tls, "", TriState::Undef, TriState::Undef, TriState::Undef,
                  TriState::Undef);
    nodes.push_back(std::move(node));
}

// The kind number of "configType": an int, a decimal text read like std::stoi
// (which raises on a text without a leading number), true as 1, else 0.
int configTypeOf(const rapidjson::Value &value)
{
    if (value.IsInt())
        return value.GetInt();
    if (value.IsString())
        return std::stoi(value.GetString());
    if (value.IsBool())
        return value.GetBool() ? 1 : 0;
    return 0;
}

void readClientConfig(const rapidjson::Value &root, std::vector<Proxy> &nodes)
{
    std::map<std::string, std::string> subscriptionNames;
    // Subscription ids map to their remarks for use as group names; on a duplicate id emplace
    // keeps the first.
    for (const rapidjson::Value &item : root["subItem"].GetArray())
        subscriptionNames.emplace(item["id"].GetString(), item["remarks"].GetString());

    for (const rapidjson::Value &entry : root["vmess"].GetArray()) {
        // Entries without address, port or id are skipped before any text is read.
        if (entry["address"].IsNull() || entry["port"].IsNull() || entry["id"].IsNull())
            continue;
        std::string remark = requiredMemberText(entry, "remarks");
        const std::string server = requiredMemberText(entry, "address");
        const std::string port = jsonMemberText(entry, "port");
        if (!isUsablePort(port))
            continue;
        auto subscription = subscriptionNames.find(requiredMemberText(entry, "subid"));
        // An entry whose subid is not listed falls back to the type's default group.
        const std::string *group = subscription == subscriptionNames.end() ? nullptr : &subscription->second;
        remark = remarkOrDefault(remark, server, port);
        const TriState scv = triStateFromText(jsonMemberText(entry, "allowInsecure"));
        Proxy node;
        // 1 is VMess; 3 is Shadowsocks, with id as the password and security as the cipher; 4 is
        // SOCKS without credentials. Any other kind continues the loop, so no node or Id is made
        // for it.
        switch (configTypeOf(entry["configType"])) {
        case 1:
            fillVMessNode(node, group ? *group : vmessDefaultGroup, remark, server, port,
                          requiredMemberText(entry, "headerType"), requiredMemberText(entry, "id"),
                          requiredMemberText(entry, "alterId"), requiredMemberText(entry, "network"),
                          requiredMemberText(entry, "security"), requiredMemberText(entry, "path"),
                          requiredMemberText(entry, "requestHost"), "", requiredMemberText(entry, "streamSecurity"),
                          requiredMemberText(entry, "sni"), TriState::Undef, TriState::Undef, scv, TriState::Undef);
            break;
        case 3:
            fillSSNode(node, group ? *group : ssDefaultGroup, remark, server, port, requiredMemberText(entry, "id"),
                       requiredMemberText(entry, "security"), "", "", TriState::Undef, TriState::Undef, scv,
                       TriState::Undef);
            break;
        case 4:
            fillSocksNode(node, group ? *group : socksDefaultGroup, remark, server, port, "", "", TriState::Undef,
                          TriState::Undef, scv);
            break;
        default:
            continue;
        }
        // Ids run on from the list's size, so they stay consecutive with any entries already in
        // the list.
        node.Id = static_cast<uint32_t>(nodes.size());
        nodes.push_back(std::move(node));
    }
}

} // namespace

void parseV2RayJsonConfig(std::string text, std::vector<Proxy> &nodes)
{
    // Keys are searched in the raw text before parsing. A text that is no JSON object returns with
    // nodes unchanged.
    const SettingsKeys keys = findSettingsKeys(text);
    rapidjson::Document document;
    if (!parseJsonObject(document, text))
        return;
    if (document.HasMember("outbounds"))
        readCoreConfig(document, keys, nodes);
    else
        readClientConfig(document, nodes);
}
