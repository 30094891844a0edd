/*
 * Reads proxy nodes from Surge-style "[Proxy]" sections. parseSurgeStyleConfig sets up an
 * IniDocument that keeps only the Proxy section, reads it raw and counts lines before any header
 * as part of it, then passes each line to readProxyLine. readProxyLine splits "name = type,
 * server, port, options" and fills a SurgeLine with the fields every type shares. It then picks a
 * per-type reader by the hashed type. Each reader collects its own keys through forEachOption,
 * leaves the shared flags to readFlagOption, and calls a fill*Node builder. Lines whose name is a
 * Quantumult X type go to parseQuantumultXServerLine instead.
 */
#include "parser/surge_config.h"

#include "common/ini_document.h"
#include "common/keyword_hash.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "parser/option_text.h"
#include "parser/quantumultx_line.h"

namespace {

// What every Surge line type shares: name, address and the four flags, which
// all types spell alike. Each type passes on to its builder only the flags it
// reads.
struct SurgeLine
{
    // The text left of the first "=", used as the node's remark.
    std::string remark;
    std::string server;
    std::string port;
    // Stays Undef when the line never names the flag.
    TriState udp = TriState::Undef;
    TriState tfo = TriState::Undef;
    TriState scv = TriState::Undef;
    TriState tls13 = TriState::Undef;
};

// Calls onOption(key, value) for every option field from index first on.
template <typename OnOption> void forEachOption(const std::vector<std::string> &fields, size_t first, OnOption onOption)
{
    std::string key, value;
    for (size_t index = first; index < fields.size(); ++index) {
        // A field that splitOptionAtFirstEquals rejects is skipped. The key and value strings are
        // reused from one field to the next.
        if (splitOptionAtFirstEquals(fields[index], key, value))
            onOption(key, value);
    }
}

// The flag options; other keys are left to the type.
void readFlagOption(const std::string &key, const std::string &value, SurgeLine &line)
{
    // Unknown keys change nothing, so every type can use this as its fallback after handling its
    // own keys.
    switch (hashKeyword(key)) {
    case "udp-relay"_hash:
        line.udp = triStateFromText(value);
        break;
    case "tfo"_hash:
        line.tfo = triStateFromText(value);
        break;
    case "skip-cert-verify"_hash:
        line.scv = triStateFromText(value);
        break;
    case "tls13"_hash:
        line.tls13 = triStateFromText(value);
        break;
    default:
        break;
    }
}

// A disabled proxy stays a comment, also inside the raw section. Unlike
// isCommentLine (line_reader.h), blanks may come first and an empty line
// is none.
bool isCommentedOutLine(const std::string &line)
{
    // Only spaces and tabs are skipped. An empty or all-blank line has no first character and
    // counts as not commented.
    size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos &&
           (line[first] == '#' || line[first] == ';' || line.compare(first, 2, "//") == 0);
}

// The simple-obfs settings of ss and custom lines.
struct ObfsOptions
{
    std::string plugin;
    std::string mode;
    std::string host;
};

// The options that ss and custom lines share.
void readObfsOption(const std::string &key, const std::string &value, SurgeLine &line, ObfsOptions &obfs)
{
    switch (hashKeyword(key)) {
    case "obfs"_hash:
        // Naming a mode is what turns the plugin on. An obfs-host without obfs leaves the plugin
        // empty, and fillObfsSSNode then drops it.
        obfs.plugin = "simple-obfs";
        obfs.mode = value;
        break;
    case "obfs-host"_hash:
        obfs.host = value;
        break;
    default:
        readFlagOption(key, value, line);
        break;
    }
}

void fillObfsSSNode(const SurgeLine &line, const std::string &cipher, const std::string &password,
                    const ObfsOptions &obfs, Proxy &node)
{
    std::string pluginOption;
    // Example: obfs=http with obfs-host=h gives "obfs=http;obfs-host=h". Without a host it gives
    // only "obfs=http".
    if (!obfs.plugin.empty())
        pluginOption = "obfs=" + obfs.mode + (obfs.host.empty() ? "" : ";obfs-host=" + obfs.host);
    // The last two flags go in as Undef, so skip-cert-verify and tls13 are read for these lines
    // but not passed on.
    fillSSNode(node, ssDefaultGroup, line.remark, line.server, line.port, password, cipher, obfs.plugin, pluginOption,
               line.udp, line.tfo, TriState::Undef, TriState::Undef);
}

void readSS(const std::vector<std::string> &fields, SurgeLine &line, Proxy &node)
{
    std::string cipher, password;
    ObfsOptions obfs;
    // Options start at index 3, after type, server and port. encrypt-method and password are
    // ss-only keys; everything else falls to the obfs and flag readers.
    forEachOption(fields, 3, [&](const std::string &key, const std::string &value) {
        if (key == "encrypt-method")
            cipher = value;
        else if (key == "password")
            password = value;
        else
            readObfsOption(key, value, line, obfs);
    });
    fillObfsSSNode(line, cipher, password, obfs, node);
}

// The old form: custom, server, port, cipher, password, module URL, options.
void readCustom(const std::vector<std::string> &fields, SurgeLine &line, Proxy &node)
{
    ObfsOptions obfs;
    forEachOption(fields, 6,
                  [&](const std::string &key, const std::string &value) { readObfsOption(key, value, line, obfs); });
    // Cipher and password are positional, fields 3 and 4, which readProxyLine has checked exist.
    // Field 5 is passed over because the options start at 6.
    fillObfsSSNode(line, trim(fields[3], true, true), trim(fields[4], true, true), obfs, node);
}

void readSocks5(const std::vector<std::string> &fields, SurgeLine &line, Proxy &node)
{
    std::string username, password;
    // Credentials are positional and are taken only when both slots exist. The options begin at
    // index 5 either way.
    if (fields.size() >= 5) {
        username = trim(fields[3], true, true);
        password = trim(fields[4], true, true);
    }
    forEachOption(fields, 5,
                  [&](const std::string &key, const std::string &value) { readFlagOption(key, value, line); });
    fillSocksNode(node, socksDefaultGroup, line.remark, line.server, line.port, username, password, line.udp, line.tfo,
                  line.scv);
}

void readHttp(const std::vector<std::string> &fields, SurgeLine &line, Proxy &node)
{
    std::string username, password;
    forEachOption(fields, 3, [&](const std::string &key, const std::string &value) {
        switch (hashKeyword(key)) {
        case "username"_hash:
            username = value;
            break;
        case "password"_hash:
            password = value;
            break;
        default:
            readFlagOption(key, value, line);
            break;
        }
    });
    // Of the four flags, only skip-cert-verify reaches the HTTP builder.
    fillHttpNode(node, httpDefaultGroup, line.remark, line.server, line.port, username, password, false,
                 TriState::Undef, line.scv, TriState::Undef);
}

void readSnell(const std::vector<std::string> &fields, SurgeLine &line, Proxy &node)
{
    std::string password, obfs, host, version;
    forEachOption(fields, 3, [&](const std::string &key, const std::string &value) {
        switch (hashKeyword(key)) {
        case "psk"_hash:
            password = value;
            break;
        case "obfs"_hash:
            obfs = value;
            break;
        case "obfs-host"_hash:
            host = value;
            break;
        case "version"_hash:
            version = value;
            break;
        default:
            readFlagOption(key, value, line);
            break;
        }
    });
    // A missing or non-numeric version reads as 0 through toInt's default.
    fillSnellNode(node, snellDefaultGroup, line.remark, line.server, line.port, password, obfs, host,
                  static_cast<uint16_t>(toInt(version, 0)), line.udp, line.tfo, line.scv);
}

// "Host:name|Edge:value": the Host and Edge headers, quotes around a value dropped.
void readWsHeaders(const std::string &headers, std::string &host, std::string &edge)
{
    for (const std::string &piece : split(headers, "|")) {
        // A header must split into exactly two parts at ":", so a value that itself holds a colon
        // is skipped whole.
        std::vector<std::string> header = split(trim(piece, true, true), ":");
        if (header.size() != 2)
            continue;
        // Header names match case-insensitively and in full; any other header is ignored.
        if (regexFullMatch(header[0], "(?i)host"))
            host = stripQuotes(header[1], true, true);
        else if (regexFullMatch(header[0], "(?i)edge"))
            edge = stripQuotes(header[1], true, true);
    }
}

void readVMess(const std::vector<std::string> &fields, SurgeLine &line, Proxy &node)
{
    // Defaults when an option is absent: alterId "1" (vmess-aead=true switches it to "0"), network
    // tcp, and cipher "auto", which no option changes.
    std::string uuid, alterId = "1", network = "tcp", cipher = "auto", path, host, edge, tls;
    forEachOption(fields, 3, [&](const std::string &key, const std::string &value) {
        switch (hashKeyword(key)) {
        case "username"_hash:
            uuid = value;
            break;
        case "vmess-aead"_hash:
            alterId = value == "true" ? "0" : "1";
            break;
        case "ws"_hash:
            network = value == "true" ? "ws" : "tcp";
            break;
        case "ws-path"_hash:
            path = value;
            break;
        case "ws-headers"_hash:
            readWsHeaders(value, host, edge);
            break;
        case "obfs-host"_hash:
            // obfs-host and the Host of ws-headers write the same variable, so whichever comes
            // later on the line wins.
            host = value;
            break;
        case "tls"_hash:
            tls = value == "true" ? "tls" : "";
            break;
        default:
            readFlagOption(key, value, line);
            break;
        }
    });
    fillVMessNode(node, vmessDefaultGroup, line.remark, line.server, line.port, "", uuid, alterId, network, cipher,
                  path, host, edge, tls, "", line.udp, line.tfo, line.scv, line.tls13);
}

void readTrojan(const std::vector<std::string> &fields, SurgeLine &line, Proxy &node)
{
    std::string password, host;
    forEachOption(fields, 3, [&](const std::string &key, const std::string &value) {
        switch (hashKeyword(key)) {
        case "password"_hash:
            password = value;
            break;
        // sni becomes the TLS host. Network and path are passed empty, so a Surge trojan line
        // gives plain TLS with no websocket.
        case "sni"_hash:
            host = value;
            break;
        default:
            readFlagOption(key, value, line);
            break;
        }
    });
    fillTrojanNode(node, trojanDefaultGroup, line.remark, line.server, line.port, password, "", host, "", true,
                   line.udp, line.tfo, line.scv, TriState::Undef);
}

bool isQuantumultXType(const std::string &name)
{
    // The Quantumult X type names that can stand before the "=" of a server line.
    return name == "shadowsocks" || name == "vmess" || name == "http" || name == "trojan";
}

// Reads one section line into the fresh node; false when it gives no node.
bool readProxyLine(const std::string &text, Proxy &node)
{
    // Without a comma no line has the three fields of a proxy; checking
    // first spares the line pattern a scan of long non-proxy lines (such as
    // a whole base64 subscription body).
    if (text.find(',') == std::string::npos || isCommentedOutLine(text))
        return false;
    std::string name, rest;
    // The lazy first group stops at the first "=", and the blanks around it are dropped: "Mine =
    // ss, h, 8388" gives name "Mine" and rest "ss, h, 8388". Without a match both stay empty, and
    // the field count check rejects the line.
    regexCapture(text, "(.*?)\\s*=\\s*(.*)", 3, nullptr, &name, &rest);
    std::vector<std::string> fields = split(rest, ",");
    if (fields.size() < 3)
        return false;
    SurgeLine line;
    line.remark = name;
    line.server = trim(fields[1], true, true);
    line.port = trim(fields[2], true, true);
    // Hashed once and used by both switches. The first switch only sorts lines into policy, known
    // Surge type and anything else.
    const uint64_t type = hashKeyword(fields[0]);
    switch (type) {
    case "direct"_hash:
    case "reject"_hash:
    case "reject-tinygif"_hash:
        return false;
    case "ss"_hash:
    case "custom"_hash:
    case "socks5"_hash:
    case "http"_hash:
    case "snell"_hash:
    case "vmess"_hash:
    case "trojan"_hash:
        break;
    default:
        // For "shadowsocks=h:443, method=x" the name is the type and fields[0] is "h:443", which
        // matches no Surge type, so the line lands here. The port is not checked at this point.
        return isQuantumultXType(name) && parseQuantumultXServerLine(name, fields, node);
    }
    // The port is checked for every Surge type before any option is read, so an unusable port
    // never yields a half-filled node.
    if (!isUsablePort(line.port))
        return false;
    switch (type) {
    case "ss"_hash:
        readSS(fields, line, node);
        break;
    case "custom"_hash:
        // custom needs cipher and password in fields 3 and 4.
        if (fields.size() < 5)
            return false;
        readCustom(fields, line, node);
        break;
    case "socks5"_hash:
        readSocks5(fields, line, node);
        break;
    case "http"_hash:
        readHttp(fields, line, node);
        break;
    case "snell"_hash:
        readSnell(fields, line, node);
        break;
    case "vmess"_hash:
        readVMess(fields, line, node);
        break;
    // Only trojan reaches the default, because the first switch returned for every other type.
    default:
        readTrojan(fields, line, node);
        break;
    }
    return true;
}

} // namespace

bool parseSurgeStyleConfig(const std::string &text, std::vector<Proxy> &nodes)
{
    // Every proxy line holds a comma. Without one, and with an empty list,
    // the answer is false whatever the sections: skip parsing (a whole base64
    // subscription body passes here first).
    if (nodes.empty() && text.find(',') == std::string::npos)
        return false;
    IniDocument document;
    document.includeSections = {"Proxy"};
    // Only Proxy is kept and it is read raw. readProxyLine gets item.second and does its own split
    // at "=". Lines before any header fall into Proxy, and repeated [Proxy] headers are allowed.
    document.rawSections = {"Proxy"};
    document.tolerateIsolatedItems = true;
    document.isolatedSectionName = "Proxy";
    document.allowDuplicateSections = true;
    document.keepEmptySections = false;
    // A preamble (such as a managed-profile line) would otherwise fill the
    // isolated "Proxy" section and end the reading before the real one.
    document.parse(text.find("[Proxy]") != std::string::npos ? text.substr(text.find('[')) : text);
    // A text that yields no Proxy section returns false here, even when nodes held entries on
    // entry.
    if (document.sections.find("Proxy") == document.sections.end())
        return false;
    document.selectSection("Proxy");
    IniItems items;
    document.getSectionItems("Proxy", items);
    // Ids continue from the entries already in the list: with 3 on entry, the new nodes get 3, 4,
    // 5. A skipped line uses no number.
    uint32_t nextId = static_cast<uint32_t>(nodes.size());
    for (const auto &item : items) {
        Proxy node;
        if (!readProxyLine(item.second, node))
            continue;
        node.Id = nextId++;
        nodes.push_back(std::move(node));
    }
    // A list that was non-empty on entry gives true even if no line was read.
    return !nodes.empty();
}
