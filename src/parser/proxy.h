// The node record every reader of share links and subscription documents
// fills, the builders that fill it for one kind, the default group names and
// the cipher lists. Builders write only the fields they name; every other
// field keeps its value. Nothing here keeps state: the builders may run on any
// number of threads at once, each on its own record, and the constant lists
// are only read.
#pragma once

#include "common/tri_state.h"

#include <cstdint>
#include <string>
#include <vector>

enum class ProxyKind : int32_t
{
    Unknown = 0,
    SS = 1,
    SSR = 2,
    VMess = 3,
    Trojan = 4,
    Snell = 5,
    HTTP = 6,
    HTTPS = 7,
    SOCKS5 = 8
};

// One proxy server. Default construction gives kind Unknown, zero numbers,
// empty texts, TLS off and every flag Undef; a record that keeps kind Unknown
// was never filled.
struct Proxy
{
    ProxyKind Type = ProxyKind::Unknown;
    // Position in a node list; the builders never write it.
    uint32_t Id = 0;
    // Number of the source the node came from; set by node intake only.
    int32_t GroupId = 0;
    std::string Group;
    std::string Remark;
    std::string Hostname;
    uint16_t Port = 0;
    std::string Username;
    std::string Password;
    std::string EncryptMethod;
    std::string Plugin;
    std::string PluginOption;
    std::string Protocol;
    std::string ProtocolParam;
    std::string OBFS;
    std::string OBFSParam;
    std::string UserId;
    uint16_t AlterId = 0;
    std::string TransferProtocol;
    std::string FakeType;
    bool TLSSecure = false;
    std::string Host;
    std::string Path;
    std::string Edge;
    std::string QUICSecure;
    std::string QUICSecret;
    TriState UDP = TriState::Undef;
    TriState TCPFastOpen = TriState::Undef;
    TriState AllowInsecure = TriState::Undef;
    TriState TLS13 = TriState::Undef;
    uint16_t SnellVersion = 0;
    std::string ServerName;
};

// Group names for nodes whose source names none.
extern const std::string ssDefaultGroup;     // "SSProvider"
extern const std::string ssrDefaultGroup;    // "SSRProvider"
extern const std::string vmessDefaultGroup;  // "V2RayProvider"
extern const std::string socksDefaultGroup;  // "SocksProvider"
extern const std::string httpDefaultGroup;   // "HTTPProvider", also for HTTPS
extern const std::string trojanDefaultGroup; // "TrojanProvider"
extern const std::string snellDefaultGroup;  // "SnellProvider"

// The 19 ciphers an SS node can use and the 22 of SSR, in their fixed order.
extern const std::vector<std::string> ssCipherNames;
extern const std::vector<std::string> ssrCipherNames;

// Exact, case-sensitive membership in the lists above.
bool isSSCipher(const std::string &cipher);
bool isSSRCipher(const std::string &cipher);

// True when the number toInt reads from the port text is a usable port
// (1-65535). A reader refuses a node whose port text fails this: a missing
// port, text without leading digits, 0 and numbers out of range never become
// a node (they would otherwise wrap to another valid-looking port).
bool isUsablePort(const std::string &portText);

// The step every builder starts with: Type, Group, Remark, Hostname, Port
// (toInt of the text, kept modulo 65536) and the four flags.
void fillNodeCommon(Proxy &node, ProxyKind kind, const std::string &group, const std::string &remark,
                    const std::string &server, const std::string &port, TriState udp, TriState tfo, TriState scv,
                    TriState tls13);

// Kind VMess. An empty uuid gives the all-zero uuid and an empty network
// "tcp"; AlterId is toInt(alterId) modulo 65536. For the network "quic" host
// and path go untrimmed to QUICSecure and QUICSecret. Otherwise Host is the
// space-trimmed host, or the server itself when host is empty and the server
// is a host name (an IP server keeps Host empty), and Path the trimmed path or
// "/". TLSSecure only for the exact text "tls".
void fillVMessNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                   const std::string &port, const std::string &fakeType, const std::string &uuid,
                   const std::string &alterId, const std::string &network, const std::string &cipher,
                   const std::string &path, const std::string &host, const std::string &edge, const std::string &tls,
                   const std::string &sni, TriState udp, TriState tfo, TriState scv, TriState tls13);

// Kind SSR; TLS13 becomes Undef. The texts are stored unchanged.
void fillSSRNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                 const std::string &port, const std::string &protocol, const std::string &cipher,
                 const std::string &obfs, const std::string &password, const std::string &obfsParam,
                 const std::string &protocolParam, TriState udp, TriState tfo, TriState scv);

// Kind SS. The texts are stored unchanged; the cipher is not checked.
void fillSSNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                const std::string &port, const std::string &password, const std::string &cipher,
                const std::string &plugin, const std::string &pluginOption, TriState udp, TriState tfo, TriState scv,
                TriState tls13);

// Kind SOCKS5; TLS13 becomes Undef.
void fillSocksNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                   const std::string &port, const std::string &username, const std::string &password, TriState udp,
                   TriState tfo, TriState scv);

// Kind HTTPS with TLSSecure when tls is set, else HTTP; UDP becomes Undef.
void fillHttpNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                  const std::string &port, const std::string &username, const std::string &password, bool tls,
                  TriState tfo, TriState scv, TriState tls13);

// Kind Trojan. Host and Path are stored as given (no trim, no default); an
// empty network gives "tcp".
void fillTrojanNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                    const std::string &port, const std::string &password, const std::string &network,
                    const std::string &host, const std::string &path, bool tls, TriState udp, TriState tfo,
                    TriState scv, TriState tls13);

// Kind Snell; TLS13 becomes Undef.
void fillSnellNode(Proxy &node, const std::string &group, const std::string &remark, const std::string &server,
                   const std::string &port, const std::string &password, const std::string &obfs,
                   const std::string &host, uint16_t version, TriState udp, TriState tfo, TriState scv);
