#include "parser/link_dispatch.h"

#include "common/base64.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "parser/clash_proxies.h"
#include "parser/http_link.h"
#include "parser/netch.h"
#include "parser/socks_link.h"
#include "parser/ss_json_config.h"
#include "parser/ss_link.h"
#include "parser/ssd_link.h"
#include "parser/surge_config.h"
#include "parser/trojan_link.h"
#include "parser/v2ray_json_config.h"
#include "parser/vmess_link.h"

#include <yaml-cpp/yaml.h>

namespace {

bool contains(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

// Reads the text as a Clash document when its root lists proxies; false
// when it does not (the working text may then have been cut to the block).
bool readClashDocument(std::string &working, std::vector<Proxy> &nodes)
{
    regexCapture(working, "^(?:Proxy|proxies):$\\s(?:(?:^ +?.*$| *?-.*$|)\\s?)+", 1, &working);
    const YAML::Node root = YAML::Load(working);
    // Only a map has members: a text that loads as a single scalar (such as
    // proxy lines that merely mention the key) goes on to the other readers.
    if (root.IsMap() && ((root.size() > 0 && root["Proxy"].IsDefined()) || root["proxies"].IsDefined())) {
        parseClashProxies(root, nodes);
        return true;
    }
    return false;
}

// The text without CR, LF, space and tab, so that base64 wrapped into lines
// decodes whole.
std::string withoutWhitespace(const std::string &text)
{
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            compact += c;
    }
    return compact;
}

char lineDelimiterOf(const std::string &text)
{
    if (text.find('\n') != std::string::npos)
        return '\n';
    if (text.find('\r') != std::string::npos)
        return '\r';
    return ' ';
}

void readShareLinkLines(const std::string &text, std::vector<Proxy> &nodes)
{
    const char delimiter = lineDelimiterOf(text);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.find('\r') != std::string::npos)
            piece.pop_back();
        if (piece.empty())
            continue;
        Proxy node;
        parseShareLink(piece, node);
        if (node.Type != ProxyKind::Unknown)
            nodes.push_back(std::move(node));
    }
}

} // namespace

void parseShareLink(const std::string &link, Proxy &node)
{
    if (contains(link, "ssr://"))
        parseSSRLink(link, node);
    else if (contains(link, "vmess://") || contains(link, "vmess1://"))
        parseVMessLink(link, node);
    else if (contains(link, "ss://"))
        parseSSLink(link, node);
    else if (contains(link, "socks://") || link.find(messengerSocksAddress) != std::string::npos ||
             contains(link, "tg://socks"))
        parseSocksLink(link, node);
    else if (link.find(messengerHttpAddress) != std::string::npos || contains(link, "tg://http"))
        parseHttpQueryLink(link, node);
    else if (contains(link, "Netch://"))
        parseNetchLink(link, node);
    else if (contains(link, "trojan://"))
        parseTrojanLink(link, node);
    else if (isFetchableUrl(link))
        parseHttpUrlLink(link, node);
}

void parseSubscriptionText(const std::string &text, std::vector<Proxy> &nodes)
{
    if (startsWith(text, "ssd://")) {
        parseSSDLink(text, nodes);
        return;
    }
    std::string working = text;
    if (regexFind(working, "\"?(Proxy|proxies)\"?:") && readClashDocument(working, nodes))
        return;
    if (parseSurgeStyleConfig(working, nodes))
        return;
    // A plain list of share links holds "://", which base64 never does.
    std::string decoded = contains(working, "://") ? working : base64UrlDecode(withoutWhitespace(working));
    if (regexFind(decoded, "(vmess|shadowsocks|http|trojan)\\s*?=") && parseSurgeStyleConfig(decoded, nodes))
        return;
    readShareLinkLines(decoded, nodes);
}

bool parseConfigText(const std::string &text, std::vector<Proxy> &nodes)
{
    if (contains(text, "\"version\""))
        parseSSJsonConfig(text, nodes);
    else if (contains(text, "\"serverSubscribes\""))
        parseSSRJsonConfig(text, nodes);
    else if (contains(text, "\"uiItem\"") || contains(text, "vnext"))
        parseV2RayJsonConfig(text, nodes);
    else if (contains(text, "\"proxy_apps\""))
        parseSSProfileArray(text, nodes);
    else if (contains(text, "\"idInUse\""))
        parseTypedServerConfig(text, nodes);
    else if (contains(text, "\"local_address\"") && contains(text, "\"local_port\""))
        parseSSRJsonConfig(text, nodes);
    else if (contains(text, "\"ModeFileNameType\""))
        parseNetchConfig(text, nodes);
    else
        parseSubscriptionText(text, nodes);
    return !nodes.empty();
}
