/*
 * Turns each node into one share link chosen by its kind and the kind mask, and joins the links
 * line by line. buildShareLinkList asks shareLink for every node in order, and shareLink hands off
 * to the writer for that form. SS and SSR nodes can cross over to the other form through the
 * ss_crossover.h checks. ssrLinkBody holds the body shared by both SSR forms, and ssLinkAddress
 * holds the start shared by every SS link. The joined text is base64-encoded unless nodes_only is
 * set.
 */
#include "generator/links/share_link_writer.h"

#include "common/base64.h"
#include "common/url.h"
#include "generator/links/json_text.h"
#include "generator/links/ss_crossover.h"

namespace {

// Every link form writes the port as plain decimal text, so port 8388 becomes "8388".
std::string portText(const Proxy &node)
{
    return std::to_string(node.Port);
}

// A plugin without options is left out of the link.
std::string ssLink(const Proxy &node, bool withPlugin)
{
    // The plugin goes in only when both the plugin and its options are non-empty, e.g.
    // "obfs-local" with "obfs=http" adds "/?plugin=" plus the encoded "obfs-local;obfs=http"; an
    // SSR node written as SS passes withPlugin false.
    std::string link = ssLinkAddress(node);
    if (withPlugin && !node.Plugin.empty() && !node.PluginOption.empty())
        link += "/?plugin=" + urlEncode(node.Plugin + ";" + node.PluginOption);
    return link + "#" + urlEncode(node.Remark);
}

// Protocol and obfs are parameters so that an SS node can use "origin" and "plain" here; the
// password, group and remark are each base64url-encoded inside the body.
std::string ssrLinkBody(const Proxy &node, const std::string &protocol, const std::string &obfs)
{
    return node.Hostname + ":" + portText(node) + ":" + protocol + ":" + node.EncryptMethod + ":" + obfs + ":" +
           base64UrlEncode(node.Password) + "/?group=" + base64UrlEncode(node.Group) +
           "&remarks=" + base64UrlEncode(node.Remark);
}

std::string ssrLink(const Proxy &node)
{
    // The body, including the two parameter members, is base64url-encoded once more as a whole, so
    // the values encoded inside are nested in it.
    return "ssr://" + base64UrlEncode(ssrLinkBody(node, node.Protocol, node.OBFS) +
                                      "&obfsparam=" + base64UrlEncode(node.OBFSParam) +
                                      "&protoparam=" + base64UrlEncode(node.ProtocolParam));
}

std::string ssrLinkOfSSNode(const Proxy &node)
{
    // Unlike ssrLink, no obfsparam or protoparam members are added for an SS node.
    return "ssr://" + base64UrlEncode(ssrLinkBody(node, "origin", "plain"));
}

std::string vmessLink(const Proxy &node)
{
    // The JSON body uses standard base64 rather than the URL-safe form of the SS and SSR links;
    // tls is "tls" only when TLSSecure is set.
    return "vmess://" +
           base64Encode(buildVMessLinkJson(node.Remark, node.Hostname, portText(node), node.FakeType, node.UserId,
                                           std::to_string(node.AlterId), node.TransferProtocol, node.Path, node.Host,
                                           node.TLSSecure ? "tls" : ""));
}

// Password and sni are percent-encoded: a password holding "@", "#" or "?"
// would otherwise cut the link in the wrong place.
std::string trojanLink(const Proxy &node)
{
    std::string link = "trojan://" + urlEncode(node.Password) + "@" + node.Hostname + ":" + portText(node) +
                       "?allowInsecure=" + (node.AllowInsecure == TriState::True ? "1" : "0");
    if (!node.Host.empty())
        link += "&sni=" + urlEncode(node.Host);
    // The ws flag is added only for a transport that is exactly "ws", and wspath only when the
    // path is non-empty.
    if (node.TransferProtocol == "ws") {
        link += "&ws=1";
        if (!node.Path.empty())
            link += "&wspath=" + urlEncode(node.Path);
    }
    return link + "#" + urlEncode(node.Remark);
}

// The node's link in the selected kinds, or the empty text.
std::string shareLink(const Proxy &node, int kindMask)
{
    const bool ss = kindMask & shareLinkSS;
    const bool ssr = kindMask & shareLinkSSR;
    switch (node.Type) {
    case ProxyKind::SS:
        if (ss)
            return ssLink(node, true);
        // With the SS bit clear, e.g. mask 2, an SS node that has an SSR cipher and no plugin is
        // written as an SSR link with origin/plain; otherwise it adds nothing.
        return ssr && ssNodeFitsSSR(node) ? ssrLinkOfSSNode(node) : "";
    case ProxyKind::SSR:
        if (ssr)
            return ssrLink(node);
        return ss && ssrNodeIsPlainSS(node) ? ssLink(node, false) : "";
    case ProxyKind::VMess:
        return kindMask & shareLinkVMess ? vmessLink(node) : "";
    case ProxyKind::Trojan:
        return kindMask & shareLinkTrojan ? trojanLink(node) : "";
    default:
        // Other kinds give the empty text, which buildShareLinkList skips.
        return "";
    }
}

} // namespace

std::string ssLinkAddress(const Proxy &node)
{
    return "ss://" + base64UrlEncode(node.EncryptMethod + ":" + node.Password) + "@" + node.Hostname + ":" +
           portText(node);
}

std::string buildVMessLinkJson(const std::string &ps, const std::string &add, const std::string &port,
                               const std::string &type, const std::string &id, const std::string &aid,
                               const std::string &net, const std::string &path, const std::string &host,
                               const std::string &tls)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    // Every value goes through writeJsonText, so a remark or password with bytes that are not
    // UTF-8 still gives valid JSON.
    auto member = [&writer](const char *key, const std::string &value) {
        writer.Key(key);
        writeJsonText(writer, value);
    };
    writer.StartObject();
    member("v", "2");
    member("ps", ps);
    member("add", add);
    member("port", port);
    member("type", type.empty() ? "none" : type);
    member("id", id);
    member("aid", aid);
    member("net", net.empty() ? "tcp" : net);
    member("path", path);
    member("host", host);
    member("tls", tls);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string buildShareLinkList(const std::vector<Proxy> &nodes, int kindMask, const WriterOptions &options)
{
    std::string links;
    if (kindMask <= 0)
        return links;
    for (const Proxy &node : nodes) {
        const std::string link = shareLink(node, kindMask);
        // An empty link adds no line, so no blank lines appear in the list.
        if (link.empty())
            continue;
        links += link;
        links += '\n';
    }
    // The base64 covers the whole joined text, including each trailing "\n".
    return options.nodes_only ? links : base64Encode(links);
}
