/*
 * Standalone URL and network helpers: percent-encoding and decoding built on two hex-digit
 * helpers, blocking name resolution through getaddrinfo, regex checks of IPv4 and IPv6 address
 * forms, splitting an http(s) URL into host, path, port and TLS flag, and choosing the outbound
 * proxy from a setting or the environment. The functions keep no state between calls.
 */
#include "common/url.h"

#include "common/regex.h"
#include "common/string_utils.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace {

bool isAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// Maps 0–15 to '0'–'9' and upper-case 'A'–'F'; for example 11 gives 'A' + 1, which is 'B'.
char hexDigitChar(unsigned char value)
{
    return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

// Reads hex digits of either case, so both 'c' and 'C' give 12.
unsigned char hexDigitValue(unsigned char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'Z')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'z')
        return digit - 'a' + 10;
    return digit;
}

std::string urlEncode(const std::string &text)
{
    std::string out;
    // The input size is only a lower bound, because each escaped byte grows to three characters.
    out.reserve(text.size());
    for (char c : text) {
        // Working on the unsigned byte keeps values above 0x7F in the range 128–255 for the shifts
        // below.
        unsigned char byte = static_cast<unsigned char>(c);
        if (isAsciiAlnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            // High nibble first: a space (0x20) becomes "%20" and the byte 0xC3 becomes "%C3".
            out += hexDigitChar(byte >> 4);
            out += hexDigitChar(byte & 0x0F);
        }
    }
    return out;
}

std::string urlDecode(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else if (text.size() - i < 3) {
            break; // a "%" without two characters after it ends the text
        } else {
            unsigned char high = static_cast<unsigned char>(text[i + 1]);
            unsigned char low = static_cast<unsigned char>(text[i + 2]);
            if (isAsciiAlnum(high) && isAsciiAlnum(low)) {
                // For example "%41" gives 4 * 16 + 1 = 65 ('A'); i += 2 plus the loop's ++i moves
                // past both digits.
                out += static_cast<char>((hexDigitValue(high) * 16 + hexDigitValue(low)) & 0xFF);
                i += 2;
            } else {
                // The "%" is kept literally, and the two characters after it are then read as
                // ordinary input.
                out += '%';
            }
        }
    }
    return out;
}

std::string resolveHostAddress(const std::string &host)
{
    addrinfo *answer = nullptr;
    // Null hints accept every address family; when the lookup fails nothing was allocated, so the
    // function returns without calling freeaddrinfo.
    if (getaddrinfo(host.c_str(), nullptr, nullptr, &answer) != 0)
        return std::string();
    std::string address;
    for (const addrinfo *entry = answer; entry != nullptr; entry = entry->ai_next) {
        char buffer[INET6_ADDRSTRLEN] = {};
        const void *raw = nullptr;
        if (entry->ai_family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr;
        else if (entry->ai_family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6 *>(entry->ai_addr)->sin6_addr;
        // The first entry that converts wins, in the resolver's order; INET6_ADDRSTRLEN is large
        // enough for both IPv4 and IPv6 text.
        if (raw && inet_ntop(entry->ai_family, raw, buffer, sizeof buffer)) {
            address = buffer;
            break;
        }
    }
    // The list is freed once, after the loop, because the address has already been copied into a
    // std::string.
    freeaddrinfo(answer);
    return address;
}

bool isIPv4(const std::string &text)
{
    return regexFullMatch(text, "^(25[0-5]|2[0-4]\\d|[0-1]?\\d?\\d)(\\.(25[0-5]|2[0-4]\\d|[0-1]?\\d?\\d)){3}$");
}

bool isIPv6(const std::string &text)
{
    // A text counts as IPv6 when any one pattern matches it fully: eight full groups, a form with
    // "::", or six groups with "::" at one end.
    static const char *const patterns[] = {
        "^(?:[0-9a-fA-F]{1,4}:){7}[0-9a-fA-F]{1,4}$",
        "^((?:[0-9A-Fa-f]{1,4}(:[0-9A-Fa-f]{1,4})*)?)::((?:([0-9A-Fa-f]{1,4}:)*[0-9A-Fa-f]{1,4})?)$",
        "^(::(?:[0-9A-Fa-f]{1,4})(?::[0-9A-Fa-f]{1,4}){5})|((?:[0-9A-Fa-f]{1,4})(?::[0-9A-Fa-f]{1,4}){5}::)$",
    };
    for (const char *pattern : patterns) {
        if (regexFullMatch(text, pattern))
            return true;
    }
    return false;
}

void splitUrl(std::string &url, std::string &host, std::string &path, int &port, bool &tls)
{
    // tls is only ever set to true here, so for an http URL the caller's starting value stays.
    if (regexFullMatch(url, "^https://(.*)"))
        tls = true;
    // The caller's url itself loses its scheme, and the host and path are then cut from that
    // stripped text.
    url = regexReplace(url, "^(http|https)://", "");
    size_t slash = url.find('/');
    if (slash == std::string::npos) {
        host = url;
        path = "/";
    } else {
        host = url.substr(0, slash);
        path = url.substr(slash);
    }
    // "[::1]:8080" becomes "::1,:8080", which splits into "::1" and ":8080", and substr(1) leaves
    // "8080"; "[::1]" alone gives one piece, so the port is left unchanged.
    if (regexFind(host, "\\[(.*)\\]")) {
        std::vector<std::string> pieces = split(regexReplace(host, "\\[(.*)\\](.*)", "$1,$2"), ",");
        if (pieces.size() == 2)
            port = toInt(pieces[1].substr(1), 0);
        // Empty brackets leave no piece at all, hence no host.
        host = pieces.empty() ? std::string() : pieces[0];
    } else {
        // The last colon separates the port: "example.com:8443" gives host "example.com" and port
        // 8443; a port that is not a number reads as 0.
        size_t colon = host.rfind(':');
        if (colon != std::string::npos) {
            port = toInt(host.substr(colon + 1), 0);
            host.erase(colon);
        }
    }
    // A port of 0, whether passed in by the caller or unreadable in the URL, becomes the scheme's
    // default.
    if (port == 0)
        port = tls ? 443 : 80;
}

bool isFetchableUrl(const std::string &text)
{
    return startsWith(text, "https://") || startsWith(text, "http://") || startsWith(text, "data:");
}

std::string proxyFromEnvironment()
{
    // A variable set to the empty text still decides, so getenv is asked directly.
    static const char *const names[] = {"all_proxy",  "ALL_PROXY",   "http_proxy",
                                        "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"};
    // The order sets priority: all_proxy comes first, and each lower-case name comes before its
    // upper-case form.
    for (const char *name : names) {
        if (const char *value = std::getenv(name))
            return value;
    }
    return std::string();
}

std::string resolveProxySetting(const std::string &setting)
{
    // The keywords are exact and case-sensitive; "system" is returned unchanged as a proxy
    // address.
    if (setting == "SYSTEM")
        return proxyFromEnvironment();
    if (setting == "NONE")
        return std::string();
    return setting;
}
