#include "parser/socks_link.h"

#include "common/base64.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "parser/link_text.h"

#include <vector>

const std::string messengerSocksAddress = "https://t.me/socks";

void parseSocksLink(const std::string &link, Proxy &node)
{
    std::string server, port, username, password, remark, group;
    // The scheme may appear anywhere for this test, but it is then dropped by length as if it
    // stood at the start.
    if (link.find("socks://") != std::string::npos) {
        std::string text = link;
        // The "#" remark is taken off before the rest is base64-decoded.
        remark = urlDecode(cutAfter(text, "#"));
        std::vector<std::string> pieces = split(base64UrlDecode(dropPrefix(text, 8)), ":");
        // At least host and port are needed; any further ":" pieces are ignored.
        if (pieces.size() < 2)
            return;
        server = pieces[0];
        port = pieces[1];
    } else if (link.find(messengerSocksAddress) != std::string::npos || link.find("tg://socks") != std::string::npos) {
        server = getUrlArg(link, "server");
        port = getUrlArg(link, "port");
        username = urlDecode(getUrlArg(link, "user"));
        password = urlDecode(getUrlArg(link, "pass"));
        remark = urlDecode(getUrlArg(link, "remarks"));
        group = urlDecode(getUrlArg(link, "group"));
    } else {
        return;
    }
    // A link with no "port" argument gives an empty port, which fails here and leaves the node
    // untouched.
    if (!isUsablePort(port))
        return;
    group = groupOrDefault(group, socksDefaultGroup);
    remark = remarkOrDefault(remark, server, port);
    fillSocksNode(node, group, remark, server, port, username, password, TriState::Undef, TriState::Undef,
                  TriState::Undef);
}
