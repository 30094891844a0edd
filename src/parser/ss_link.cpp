#include "parser/ss_link.h"

#include "common/base64.h"
#include "common/percent_decode.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "parser/link_text.h"

#include <utility>

namespace {

// Splits the SIP002 user information into cipher and password. The plain
// "method:password" form (needed for the 2022 ciphers) is told apart by its
// ":"; base64 never holds one. A userinfo starting with ":" (another scheme
// that merely contains "ss://") goes the base64 way and fails there.
bool splitUserInfo(const std::string &userInfo, std::string &cipher, std::string &password)
{
    size_t colon = userInfo.find(':');
    if (colon == std::string::npos || colon == 0) {
        // The password is everything after the method's colon, blanks included.
        const std::string decoded = base64UrlDecode(userInfo);
        colon = decoded.find(':');
        // This rejects a decoded text with no colon, an empty method, an empty password, or
        // whitespace inside the method.
        if (colon == std::string::npos || colon == 0 || colon + 1 == decoded.size() ||
            decoded.find_first_of(" \t\n\v\f\r") < colon)
            return false;
        cipher = decoded.substr(0, colon);
        password = decoded.substr(colon + 1);
        return true;
    }
    // In the plain form each side is percent-decoded separately, so an encoded ":" in the password
    // survives.
    cipher = percentDecode(userInfo.substr(0, colon));
    password = percentDecode(userInfo.substr(colon + 1));
    return !password.empty();
}

// The argument's base64 text decoded; the empty text when it is absent.
std::string base64Argument(const std::string &query, const std::string &key)
{
    std::string value = getUrlArg(query, key);
    return value.empty() ? value : base64UrlDecode(value);
}

// Removes every whitespace character, so a parameter split over lines decodes to one piece.
std::string withoutWhitespace(std::string text)
{
    // Without a blank there is nothing to replace: skip the pattern.
    if (text.find_first_of(" \t\n\v\f\r") == std::string::npos)
        return text;
    return regexReplace(text, "\\s", "", true);
}

} // namespace

void parseSSLink(const std::string &link, Proxy &node)
{
    std::string text = replaceAll(dropPrefix(link, 5), "/?", "?");
    // The remark is cut first, so any "?" inside the fragment never reaches the query.
    std::string remark = urlDecode(cutAfter(text, "#"));
    std::string query = cutAfter(text, "?");

    std::string plugin = urlDecode(getUrlArg(query, "plugin"));
    // "obfs-local;obfs=http;obfs-host=a.com" gives plugin "obfs-local" and option
    // "obfs=http;obfs-host=a.com".
    std::string pluginOption = cutAfter(plugin, ";");
    std::string group = base64Argument(query, "group");

    std::string cipher, password, server, port;
    // An "@" in the undecoded text means the SIP002 form, since the legacy form keeps its "@"
    // inside the base64.
    if (text.find('@') != std::string::npos) {
        std::string userInfo;
        // The lazy first group ends the userinfo at the first "@". The host runs up to the last
        // ":" that is followed by digits. Any non-zero result ends the read with the node
        // untouched.
        if (regexCapture(text, "(\\S+?)@(\\S+):(\\d+)", 4, nullptr, &userInfo, &server, &port) != 0 ||
            !splitUserInfo(userInfo, cipher, password))
            return;
    } else if (regexCapture(base64UrlDecode(text), "(\\S+?):(\\S+)@(\\S+):(\\d+)", 5, nullptr, &cipher, &password,
                            &server, &port) != 0) {
        return;
    }
    if (!isUsablePort(port))
        return;
    group = groupOrDefault(group, ssDefaultGroup);
    remark = remarkOrDefault(remark, server, port);
    fillSSNode(node, group, remark, server, port, password, cipher, plugin, pluginOption, TriState::Undef,
               TriState::Undef, TriState::Undef, TriState::Undef);
}

void parseSSRLink(const std::string &link, Proxy &node)
{
    std::string text = dropPrefix(link, 6);
    // Line breaks are removed before decoding.
    text = base64UrlDecode(replaceAll(std::move(text), "\r", ""));
    // The arguments follow "/?" inside the decoded text, so they are cut off before the main
    // pattern runs.
    std::string query = cutAfter(text, "/?");
    std::string group = base64Argument(query, "group");
    std::string remark = base64Argument(query, "remarks");
    std::string obfsParam = withoutWhitespace(base64Argument(query, "obfsparam"));
    std::string protocolParam = withoutWhitespace(base64Argument(query, "protoparam"));

    std::string server, port, protocol, cipher, obfs, password;
    // The lazy groups stop each part at the next ":", and the greedy last group keeps the rest as
    // the base64 password.
    if (regexCapture(text, "(\\S+):(\\d+?):(\\S+?):(\\S+?):(\\S+?):(\\S+)", 7, nullptr, &server, &port, &protocol,
                     &cipher, &obfs, &password) != 0)
        return;
    // The password is decoded only after the match, because its base64 form contains no ":".
    password = base64UrlDecode(password);
    if (!isUsablePort(port))
        return;
    group = groupOrDefault(group, ssrDefaultGroup);
    remark = remarkOrDefault(remark, server, port);
    // This is the same plain-SS test the JSON reader uses. Such a link drops its obfs and protocol
    // parameters.
    if (isSSCipher(cipher) && (obfs.empty() || obfs == "plain") && (protocol.empty() || protocol == "origin")) {
        fillSSNode(node, group, remark, server, port, password, cipher, "", "", TriState::Undef, TriState::Undef,
                   TriState::Undef, TriState::Undef);
        return;
    }
    fillSSRNode(node, group, remark, server, port, protocol, cipher, obfs, password, obfsParam, protocolParam,
                TriState::Undef, TriState::Undef, TriState::Undef);
}
