#include "parser/trojan_link.h"

#include "common/percent_decode.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "parser/link_text.h"

void parseTrojanLink(const std::string &link, Proxy &node)
{
    std::string text = dropPrefix(link, 9);
    std::string remark = urlDecode(cutAfter(text, "#", true));
    std::string query = cutAfter(text, "?");

    std::string password, server, port;
    if (regexCapture(text, "(.*?)@(.*):(.*)", 4, nullptr, &password, &server, &port) != 0 || !isUsablePort(port))
        return;

    // Password and host come percent-encoded, as a URL's parts do; our own
    // writer encodes them so that "@", "#", "?" and "&" cannot cut the link.
    password = percentDecode(password);
    std::string host = percentDecode(getUrlArg(query, "sni"));
    if (host.empty())
        host = percentDecode(getUrlArg(query, "peer"));
    TriState tfo = triStateFromText(getUrlArg(query, "tfo"));
    TriState scv = triStateFromText(getUrlArg(query, "allowInsecure"));
    std::string group = urlDecode(getUrlArg(query, "group"));
    std::string network, path;
    if (getUrlArg(query, "ws") == "1") {
        network = "ws";
        // Our own writer percent-encodes the path; "+" stays literal.
        path = percentDecode(getUrlArg(query, "wspath"));
    }
    remark = remarkOrDefault(remark, server, port);
    group = groupOrDefault(group, trojanDefaultGroup);
    fillTrojanNode(node, group, remark, server, port, password, network, host, path, true, TriState::Undef, tfo, scv,
                   TriState::Undef);
}
