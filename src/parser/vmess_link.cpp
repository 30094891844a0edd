#include "parser/vmess_link.h"

#include "common/base64.h"
#include "common/json.h"
#include "common/keyword_hash.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "parser/json_member_text.h"
#include "parser/link_text.h"
#include "parser/option_text.h"

#include <rapidjson/document.h>
#include <utility>
#include <vector>

namespace {

void fillVMessLinkNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                       const std::string &port, const std::string &fakeType, const std::string &uuid,
                       const std::string &alterId, const std::string &network, const std::string &cipher,
                       const std::string &path, const std::string &host, const std::string &edge,
                       const std::string &tls, const std::string &sni)
{
    fillVMessNode(node, group, remark, server, port, fakeType, uuid, alterId, network, cipher, path, host, edge, tls,
                  sni, TriState::Undef, TriState::Undef, TriState::Undef, TriState::Undef);
}

void parseVMessJson(std::string text, Proxy &node)
{
    // A link's JSON fits in a small buffer on the stack, which spares the
    // document the large heap block it would otherwise take for each link.
    char valueBuffer[2048];
    rapidjson::MemoryPoolAllocator<> allocator(valueBuffer, sizeof valueBuffer);
    rapidjson::Document json(&allocator);
    // Iterative parsing: a payload of deeply nested brackets must not exhaust the stack.
    // In place: the strings stay in the text, which is ours, instead of being
    // copied. Reading a sized text, the library skips each byte of a UTF-8
    // byte order mark on its own; reading in place, that is ours to do.
    size_t start = 0;
    for (unsigned char markByte : {0xEF, 0xBB, 0xBF}) {
        if (start < text.size() && static_cast<unsigned char>(text[start]) == markByte)
            ++start;
    }
    json.ParseInsitu<rapidjson::kParseIterativeFlag>(&text[start]);
    if (json.HasParseError() || !json.IsObject())
        return;
    std::string version = "1", remark, server;
    readJsonMember(json, "v", version);
    readJsonMember(json, "ps", remark);
    readJsonMember(json, "add", server);
    std::string port = jsonMemberText(json, "port");
    if (!isUsablePort(port))
        return;
    std::string fakeType, uuid, alterId, network, tls, host, sni, path;
    readJsonMember(json, "type", fakeType);
    readJsonMember(json, "id", uuid);
    readJsonMember(json, "aid", alterId);
    readJsonMember(json, "net", network);
    readJsonMember(json, "tls", tls);
    readJsonMember(json, "host", host);
    readJsonMember(json, "sni", sni);
    switch (toInt(version, 0)) {
    case 1:
        // Version 1 carried the path in the host text: "host;path".
        if (!host.empty()) {
            std::vector<std::string> pieces = split(host, ";");
            if (pieces.size() == 2) {
                host = pieces[0];
                path = pieces[1];
            }
        }
        break;
    case 2:
        path = jsonMemberText(json, "path");
        break;
    default:
        break;
    }
    fillVMessLinkNode(node, vmessDefaultGroup, remark, trim(server, true, true), port, fakeType, uuid, alterId, network,
                      "auto", path, host, "", tls, sni);
}

// The link with every "vmess://" and "vmess1://" removed, as the pattern
// "(vmess|vmess1)://" replaces them. An ASCII link is always valid UTF-8, so
// a plain scan gives the same text; any other goes through the pattern, which
// also decides what happens to text that is not valid UTF-8.
std::string withoutSchemes(const std::string &link)
{
    for (char c : link) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return regexReplace(link, "(vmess|vmess1)://", "", true);
    }
    std::string out;
    size_t copied = 0;
    size_t at = link.find("vmess");
    while (at != std::string::npos) {
        size_t length = link.compare(at, 8, "vmess://") == 0 ? 8 : link.compare(at, 9, "vmess1://") == 0 ? 9 : 0;
        if (length == 0) {
            at = link.find("vmess", at + 1);
            continue;
        }
        out.append(link, copied, at - copied);
        copied = at + length;
        at = link.find("vmess", copied);
    }
    out.append(link, copied, std::string::npos);
    return out;
}

bool startsAsJsonObject(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '{';
}

} // namespace

void parseVMessLink(const std::string &link, Proxy &node)
{
    // Each shape's pattern runs only when the link holds the text the pattern
    // needs: the common base64 JSON link then skips three scans of itself.
    const bool hasQuery = link.find('?') != std::string::npos;
    if (hasQuery && regexFullMatch(link, "vmess://([A-Za-z0-9-_]+)\\?(.*)")) {
        parseVMessBase64QueryLink(link, node);
        return;
    }
    if (link.find('@') != std::string::npos && regexFullMatch(link, "vmess://(.*?)@(.*)")) {
        parseVMessUuidLink(link, node);
        return;
    }
    if (hasQuery && regexFullMatch(link, "vmess1://(.*?)\\?(.*)")) {
        parseVMess1Link(link, node);
        return;
    }
    std::string decoded = base64UrlDecode(withoutSchemes(link));
    // A JSON payload whose values hold " = " must not pass for a Quantumult line.
    if (!startsAsJsonObject(decoded) && regexFullMatch(decoded, "(.*?) = (.*)"))
        parseQuantumultVMessLine(decoded, node);
    else
        parseVMessJson(std::move(decoded), node);
}

void parseVMessBase64QueryLink(const std::string &link, Proxy &node)
{
    std::string text = dropPrefix(link, 8);
    std::string query = cutAfter(text, "?");
    std::string cipher, uuid, server, port;
    if (regexCapture(base64UrlDecode(text), "(.*?):(.*)@(.*):(.*)", 5, nullptr, &cipher, &uuid, &server, &port) != 0 ||
        !isUsablePort(port))
        return;
    std::string remark = urlDecode(getUrlArg(query, "remarks"));
    std::string obfs = getUrlArg(query, "obfs"), network, host, path;
    if (obfs.empty()) {
        network = getUrlArg(query, "network");
        host = getUrlArg(query, "wsHost");
        path = getUrlArg(query, "wspath");
    } else if (obfs == "websocket") {
        network = "ws";
        host = getUrlArg(query, "obfsParam");
        path = getUrlArg(query, "path");
    }
    std::string tls = getUrlArg(query, "tls") == "1" ? "tls" : "";
    std::string alterId = getUrlArg(query, "aid");
    if (alterId.empty())
        alterId = "0";
    fillVMessLinkNode(node, vmessDefaultGroup, remarkOrDefault(remark, server, port), server, port, "", uuid, alterId,
                      network, cipher, path, host, "", tls, "");
}

void parseVMessUuidLink(const std::string &link, Proxy &node)
{
    std::string text = dropPrefix(link, 8);
    std::string remark = urlDecode(cutAfter(text, "#", true));
    std::string network, tls, uuid, alterId, server, port, query;
    if (regexCapture(text,
                     "^([a-z]+)(?:\\+([a-z]+))?:([\\da-f]{4}(?:[\\da-f]{4}-){4}[\\da-f]{12})-(\\d+)@(.+):(\\d+)(?:\\/"
                     "?\\?(.*))?$",
                     8, nullptr, &network, &tls, &uuid, &alterId, &server, &port, &query) != 0 ||
        !isUsablePort(port))
        return;
    std::string fakeType, host, path;
    switch (hashKeyword(network)) {
    case "tcp"_hash:
    case "kcp"_hash:
        fakeType = getUrlArg(query, "type");
        break;
    case "ws"_hash:
    case "http"_hash:
        host = getUrlArg(query, "host");
        path = getUrlArg(query, "path");
        break;
    case "quic"_hash:
        // The builder keeps a QUIC node's host and path as its security and key.
        fakeType = getUrlArg(query, "type");
        host = getUrlArg(query, "security");
        path = getUrlArg(query, "key");
        break;
    default:
        break;
    }
    fillVMessLinkNode(node, vmessDefaultGroup, remarkOrDefault(remark, server, port), server, port, fakeType, uuid,
                      alterId, network, "auto", path, host, "", tls, "");
}

void parseVMess1Link(const std::string &link, Proxy &node)
{
    std::string text = dropPrefix(link, 9);
    std::string remark = cutAfter(text, "#");
    std::string address = text, query = text;
    size_t mark = text.find('?');
    if (mark != std::string::npos) {
        address = text.substr(0, mark);
        query = text.substr(mark + 1);
    }
    std::string uuid, server, port;
    if (regexCapture(address, "(.*?)@(.*):(.*)", 4, nullptr, &uuid, &server, &port) != 0)
        return;
    std::string path;
    size_t slash = port.find('/');
    if (slash != std::string::npos) {
        path = port.substr(slash);
        port.erase(slash);
    }
    if (!isUsablePort(port))
        return;
    std::string tls = getUrlArg(query, "tls") == "true" ? "tls" : "";
    fillVMessLinkNode(node, vmessDefaultGroup, remarkOrDefault(remark, server, port), server, port, "", uuid, "0",
                      getUrlArg(query, "network"), "auto", path, getUrlArg(query, "ws.host"), "", tls, "");
}

void parseQuantumultVMessLine(const std::string &line, Proxy &node)
{
    std::vector<std::string> fields = split(regexReplace(line, "(.*?) = (.*)", "$1,$2", true), ",");
    if (fields.size() < 6 || fields[1] != "vmess")
        return;
    std::string remark = trim(fields[0], true, true);
    std::string server = trim(fields[2], true, true);
    std::string port = trim(fields[3], true, true);
    if (!isUsablePort(port))
        return;
    std::string cipher = trim(fields[4], true, true);
    std::string uuid = replaceAll(trim(fields[5], true, true), "\"", "");
    std::string group = vmessDefaultGroup, network = "tcp", path, host, edge, tls;
    for (size_t index = 6; index < fields.size(); ++index) {
        std::string key, value;
        if (!splitOptionAtFirstEquals(fields[index], key, value) || key.empty())
            continue;
        switch (hashKeyword(key)) {
        case "obfs"_hash:
            if (value == "ws")
                network = "ws";
            break;
        case "obfs-path"_hash:
            path = replaceAll(value, "\"", "");
            break;
        case "obfs-header"_hash:
            for (const std::string &piece : split(replaceAll(replaceAll(value, "\"", ""), "[Rr][Nn]", "|"), "|")) {
                if (regexFind(piece, "(?i)Host: "))
                    host = piece.substr(6);
                else if (regexFind(piece, "(?i)Edge: "))
                    edge = piece.substr(6);
            }
            break;
        case "tls-host"_hash:
            host = value;
            break;
        case "over-tls"_hash:
            tls = value == "true" ? "tls" : "";
            break;
        case "group"_hash:
            group = value;
            break;
        default:
            break;
        }
    }
    if (path.empty())
        path = "/";
    fillVMessLinkNode(node, group, remark, server, port, "none", uuid, "0", network, cipher, path, host, edge, tls, "");
}
