/*
 * Reads an SSD subscription into SS nodes. parseSSDLink decodes the base64 body, parses it as a
 * JSON object, and passes each entry of "servers", whether an array or an object, to appendServer.
 * appendServer starts from the document's default values and lets each server's non-empty values
 * replace them. A node is added only when the resulting port is usable.
 */
#include "parser/ssd_link.h"

#include "common/base64.h"
#include "parser/json_document.h"
#include "parser/json_member_text.h"
#include "parser/link_text.h"

namespace {

// Replaces value with the member's text when that text is not empty.
void overrideWith(const rapidjson::Value &server, const char *name, std::string &value)
{
    std::string text = jsonMemberText(server, name);
    if (!text.empty())
        value = std::move(text);
}

void appendServer(const rapidjson::Value &root, const std::string &group, const rapidjson::Value &server,
                  std::vector<Proxy> &nodes)
{
    // The defaults come from the document root; a missing member gives an empty string.
    std::string port = jsonMemberText(root, "port");
    std::string cipher = jsonMemberText(root, "encryption");
    std::string password = jsonMemberText(root, "password");
    std::string plugin = jsonMemberText(root, "plugin");
    std::string pluginOption = jsonMemberText(root, "plugin_options");
    // The host is required per server, with no document-wide default.
    const std::string hostname = requiredMemberText(server, "server");
    const std::string remark = jsonMemberText(server, "remarks");
    overrideWith(server, "port", port);
    overrideWith(server, "encryption", cipher);
    overrideWith(server, "password", password);
    overrideWith(server, "plugin", plugin);
    overrideWith(server, "plugin_options", pluginOption);
    // The port is checked after the overrides, so a server may fix a missing or bad default port.
    if (!isUsablePort(port))
        return;
    Proxy node;
    fillSSNode(node, group, remark, hostname, port, password, cipher, plugin, pluginOption, TriState::Undef,
               TriState::Undef, TriState::Undef, TriState::Undef);
    node.Id = static_cast<uint32_t>(nodes.size());
    nodes.push_back(std::move(node));
}

} // namespace

void parseSSDLink(std::string link, std::vector<Proxy> &nodes)
{
    link = base64UrlDecode(dropPrefix(link, 6));
    rapidjson::Document document;
    if (!parseJsonObject(document, link) || !document.HasMember("servers"))
        return;
    const std::string group = jsonMemberText(document, "airport");
    const rapidjson::Value &servers = document["servers"];
    // When "servers" is neither an array nor an object, no node is produced.
    if (servers.IsArray()) {
        for (const rapidjson::Value &server : servers.GetArray())
            appendServer(document, group, server, nodes);
    } else if (servers.IsObject()) {
        for (const auto &member : servers.GetObject())
            appendServer(document, group, member.value, nodes);
    }
}
