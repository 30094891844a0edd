/*
 * Fills HTTP or HTTPS proxy nodes from two forms of share link. One form carries server, port,
 * user and password as query arguments. The other carries them base64-encoded after the scheme.
 * Both forms end in fillHttpLinkNode, which drops unusable ports and fills in the default group
 * and remark.
 */
#include "parser/http_link.h"

#include "common/base64.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "parser/link_text.h"

const std::string messengerHttpAddress = "https://t.me/http";

namespace {

void fillHttpLinkNode(Proxy &node, std::string group, std::string remark, const std::string &server,
                      const std::string &port, const std::string &username, const std::string &password, bool tls)
{
    // Returning before any field is set leaves the node as the caller passed it.
    if (!isUsablePort(port))
        return;
    group = groupOrDefault(group, httpDefaultGroup);
    remark = remarkOrDefault(remark, server, port);
    fillHttpNode(node, group, remark, server, port, username, password, tls, TriState::Undef, TriState::Undef,
                 TriState::Undef);
}

} // namespace

void parseHttpQueryLink(const std::string &link, Proxy &node)
{
    fillHttpLinkNode(node, urlDecode(getUrlArg(link, "group")), urlDecode(getUrlArg(link, "remarks")),
                     getUrlArg(link, "server"), getUrlArg(link, "port"), urlDecode(getUrlArg(link, "user")),
                     urlDecode(getUrlArg(link, "pass")), link.find("/https") != std::string::npos);
}

void parseHttpUrlLink(const std::string &link, Proxy &node)
{
    bool tls = link.find("https://") != std::string::npos;
    std::string text = link;
    std::string query = cutAfter(text, "?");
    size_t scheme = text.find("://");
    if (scheme != std::string::npos)
        text.erase(0, scheme + 3);
    std::string body = base64UrlDecode(text);

    std::string username, password, server, port;
    // The greedy group splits at the last colon, so the body "a:b:8080" gives server "a:b" and
    // port "8080".
    int matched = body.find('@') != std::string::npos
                      ? regexCapture(body, "(.*?):(.*?)@(.*):(.*)", 5, nullptr, &username, &password, &server, &port)
                      : regexCapture(body, "(.*):(.*)", 3, nullptr, &server, &port);
    // A nonzero result means the body did not fit, so the node stays untouched.
    if (matched != 0)
        return;
    fillHttpLinkNode(node, urlDecode(getUrlArg(query, "group")), urlDecode(getUrlArg(query, "remarks")), server, port,
                     username, password, tls);
}
