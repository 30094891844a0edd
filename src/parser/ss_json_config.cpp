/*
 * Reads the JSON configuration files of SS and SSR clients into lists of nodes. Each public reader
 * parses the text with parseJsonObject, picks the list to walk, and for each entry checks the port
 * before building a node. jsonMemberText treats a missing member as empty, while
 * requiredMemberText raises the JSON assertion error. appendNode numbers each node by its position
 * in the list. The single-server SSR form pushes its node directly instead.
 */
#include "parser/ss_json_config.h"

#include "common/string_utils.h"
#include "parser/json_document.h"
#include "parser/json_member_text.h"
#include "parser/link_text.h"

namespace {

constexpr TriState unset = TriState::Undef;

void appendNode(Proxy &node, std::vector<Proxy> &nodes)
{
    // The Id is the list size before the push, so the nodes are numbered 0, 1, 2, and so on. The
    // node is moved from, so the caller must not use it afterwards.
    node.Id = static_cast<uint32_t>(nodes.size());
    nodes.push_back(std::move(node));
}

// One SS server object of the SS readers, in the given group.
void appendSSServer(const rapidjson::Value &entry, const std::string &group, std::string server,
                    std::vector<Proxy> &nodes)
{
    // The port is checked before anything else is read, so an entry with a bad port leaves no
    // trace.
    const std::string port = jsonMemberText(entry, "server_port");
    if (!isUsablePort(port))
        return;
    Proxy node;
    fillSSNode(node, group, remarkOrDefault(jsonMemberText(entry, "remarks"), server, port), server, port,
               jsonMemberText(entry, "password"), jsonMemberText(entry, "method"), jsonMemberText(entry, "plugin"),
               jsonMemberText(entry, "plugin_opts"), unset, unset, unset, unset);
    appendNode(node, nodes);
}

bool isPlainSS(const std::string &cipher, const std::string &obfs, const std::string &protocol)
{
    // An empty value counts as plain. "aes-256-cfb" with obfs "plain" and protocol "" is SS, while
    // protocol "auth_aes128_md5" makes the server SSR.
    return isSSCipher(cipher) && (obfs.empty() || obfs == "plain") && (protocol.empty() || protocol == "origin");
}

void readSingleSSRServer(const rapidjson::Value &root, std::vector<Proxy> &nodes)
{
    const std::string server = jsonMemberText(root, "server");
    const std::string port = jsonMemberText(root, "server_port");
    if (!isUsablePort(port))
        return;
    const std::string cipher = jsonMemberText(root, "method");
    const std::string obfs = jsonMemberText(root, "obfs");
    const std::string protocol = jsonMemberText(root, "protocol");
    const std::string password = jsonMemberText(root, "password");
    // The single-server form always uses the "server:port" name; any "remarks" member is ignored.
    const std::string remark = defaultRemark(server, port);
    Proxy node;
    if (isPlainSS(cipher, obfs, protocol))
        fillSSNode(node, ssDefaultGroup, remark, server, port, password, cipher, jsonMemberText(root, "plugin"),
                   jsonMemberText(root, "plugin_opts"), unset, unset, unset, unset);
    else
        fillSSRNode(node, ssrDefaultGroup, remark, server, port, protocol, cipher, obfs, password,
                    jsonMemberText(root, "obfs_param"), jsonMemberText(root, "protocol_param"), unset, unset, unset);
    nodes.push_back(std::move(node));
}

} // namespace

void parseSSJsonConfig(std::string text, std::vector<Proxy> &nodes)
{
    rapidjson::Document document;
    if (!parseJsonObject(document, text))
        return;
    // The "servers" list is used only when both "version" and "servers" exist; every other root
    // falls back to "configs".
    const char *listKey = document.HasMember("version") && document.HasMember("servers") ? "servers" : "configs";
    if (!document.HasMember(listKey))
        return;
    std::string group = ssDefaultGroup;
    // A root "remarks" member replaces the default group for every server in the list.
    readJsonMember(document, "remarks", group);
    for (const rapidjson::Value &entry : document[listKey].GetArray())
        appendSSServer(entry, group, jsonMemberText(entry, "server"), nodes);
}

void parseSSProfileArray(std::string text, std::vector<Proxy> &nodes)
{
    rapidjson::Document document;
    // The text is wrapped as the value of "nodes", so a top-level array becomes a member that can
    // be iterated. A text that is not an array fails on GetArray.
    if (!parseJsonObject(document, "{\"nodes\":" + text + "}"))
        return;
    for (const rapidjson::Value &entry : document["nodes"].GetArray()) {
        const std::string server = jsonMemberText(entry, "server");
        if (!server.empty())
            appendSSServer(entry, ssDefaultGroup, server, nodes);
    }
}

void parseTypedServerConfig(std::string text, std::vector<Proxy> &nodes)
{
    rapidjson::Document document;
    if (!parseJsonObject(document, text))
        return;
    for (const rapidjson::Value &entry : document["configs"].GetArray()) {
        const std::string group = requiredMemberText(entry, "group");
        const std::string remark = requiredMemberText(entry, "remarks");
        const std::string server = requiredMemberText(entry, "server");
        const std::string port = jsonMemberText(entry, "server_port");
        if (!isUsablePort(port))
            continue;
        const std::string name = remarkOrDefault(remark, server, port);
        const std::string password = requiredMemberText(entry, "password");
        Proxy node;
        // A type that is not a number gives 0 and is skipped, just like any type other than 5 or
        // 6.
        switch (toInt(requiredMemberText(entry, "type"), 0)) {
        case 5:
            fillSocksNode(node, group, name, server, port, requiredMemberText(entry, "username"), password, unset,
                          unset, unset);
            break;
        case 6: {
            const std::string protocol = requiredMemberText(entry, "protocol");
            const std::string obfs = requiredMemberText(entry, "obfs");
            const std::string cipher = requiredMemberText(entry, "method");
            // This test is stricter than isPlainSS. An empty protocol or obfs makes the server SSR
            // here.
            if (isSSCipher(cipher) && protocol == "origin" && obfs == "plain")
                fillSSNode(node, group, name, server, port, password, cipher, "", "", unset, unset, unset, unset);
            else
                fillSSRNode(node, group, name, server, port, protocol, cipher, obfs, password,
                            requiredMemberText(entry, "obfsparam"), requiredMemberText(entry, "protocolparam"), unset,
                            unset, unset);
            break;
        }
        default:
            // The loop continues here, so no node is appended for the unknown type.
            continue;
        }
        appendNode(node, nodes);
    }
}

void parseSSRJsonConfig(std::string text, std::vector<Proxy> &nodes)
{
    rapidjson::Document document;
    if (!parseJsonObject(document, text))
        return;
    // The form is chosen by the keys present: a root with both local keys is one server; any other
    // root must carry "configs".
    if (document.HasMember("local_port") && document.HasMember("local_address")) {
        readSingleSSRServer(document, nodes);
        return;
    }
    for (const rapidjson::Value &entry : document["configs"].GetArray()) {
        const std::string group = groupOrDefault(jsonMemberText(entry, "group"), ssrDefaultGroup);
        const std::string server = jsonMemberText(entry, "server");
        const std::string port = jsonMemberText(entry, "server_port");
        if (!isUsablePort(port))
            continue;
        Proxy node;
        fillSSRNode(node, group, remarkOrDefault(jsonMemberText(entry, "remarks"), server, port), server, port,
                    jsonMemberText(entry, "protocol"), jsonMemberText(entry, "method"), jsonMemberText(entry, "obfs"),
                    jsonMemberText(entry, "password"), jsonMemberText(entry, "obfsparam"),
                    jsonMemberText(entry, "protocolparam"), unset, unset, unset);
        appendNode(node, nodes);
    }
}
