#include "parser/link_dispatch.h"

#include "common/base64.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "parser/clash_event_reader.h"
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

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace {

// Reads the text as a Clash document when its root lists proxies; false
// when it does not (the working text may then have been cut to the block).
bool readClashDocument(std::string &working, std::vector<Proxy> &nodes)
{
    regexCapture(working, "^(?:Proxy|proxies):$\\s(?:(?:^ +?.*$| *?-.*$|)\\s?)+", 1, &working);
    // The event reader spares the plain documents yaml-cpp's node tree, the
    // bulk of the time; it leaves every document it is not sure of to it.
    if (readClashProxiesFromEvents(working, nodes))
        return true;
    return parseClashDocument(working, nodes);
}

bool isLineSpace(char c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

// The base64 text decoded, its CR, LF, space and tab dropped first, so that
// base64 wrapped into lines decodes whole.
std::string decodeBase64Body(const std::string &text)
{
    if (std::none_of(text.begin(), text.end(), isLineSpace))
        return base64UrlDecode(text);
    std::string compact;
    compact.reserve(text.size());
    std::remove_copy_if(text.begin(), text.end(), std::back_inserter(compact), isLineSpace);
    return base64UrlDecode(compact);
}

bool isPatternSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether one of the words ends right before position end of the text.
bool wordEndsAt(const std::string &text, size_t end, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        const size_t length = std::char_traits<char>::length(word);
        if (end >= length && text.compare(end - length, length, word) == 0)
            return true;
    }
    return false;
}

// The two sniffing patterns below run over whole downloaded bodies. These
// plain scans come first: when they find nothing the pattern cannot match
// either, and a large base64 or link-list body is spared the pattern scan.

// "Proxy" or "proxies", an optional double quote, then ":".
bool mayHoldClashListKey(const std::string &text)
{
    for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
        const size_t end = colon > 0 && text[colon - 1] == '"' ? colon - 1 : colon;
        if (wordEndsAt(text, end, {"Proxy", "proxies"}))
            return true;
    }
    return false;
}

// A Quantumult X type word, optional white space, then "=".
bool mayHoldQuantumultXServerLine(const std::string &text)
{
    for (size_t equals = text.find('='); equals != std::string::npos; equals = text.find('=', equals + 1)) {
        size_t end = equals;
        while (end > 0 && isPatternSpace(text[end - 1]))
            --end;
        if (wordEndsAt(text, end, {"vmess", "shadowsocks", "http", "trojan"}))
            return true;
    }
    return false;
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
    // One node per piece at most: no reallocation while the list grows.
    nodes.reserve(nodes.size() + static_cast<size_t>(std::count(text.begin(), text.end(), delimiter)) + 1);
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

// Steps of a decoded (or plain) text: Quantumult X server lines, else share links.
void readDecodedText(const std::string &decoded, std::vector<Proxy> &nodes)
{
    if (mayHoldQuantumultXServerLine(decoded) && regexFind(decoded, "(vmess|shadowsocks|http|trojan)\\s*?=") &&
        parseSurgeStyleConfig(decoded, nodes))
        return;
    readShareLinkLines(decoded, nodes);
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
    // The Clash step may cut the text down to its proxy block; the later
    // steps read what it leaves.
    std::string clashBlock;
    const std::string *working = &text;
    if (mayHoldClashListKey(text) && regexFind(text, "\"?(Proxy|proxies)\"?:")) {
        clashBlock = text;
        if (readClashDocument(clashBlock, nodes))
            return;
        working = &clashBlock;
    }
    if (parseSurgeStyleConfig(*working, nodes))
        return;
    // A plain list of share links holds "://", which base64 never does.
    if (contains(*working, "://"))
        readDecodedText(*working, nodes);
    else
        readDecodedText(decodeBase64Body(*working), nodes);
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
