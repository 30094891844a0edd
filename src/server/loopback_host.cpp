#include "server/loopback_host.h"

#include "common/string_utils.h"

#include <arpa/inet.h>

namespace {

// The host without its port; "" when the text is malformed.
std::string hostName(const std::string &host)
{
    if (startsWith(host, "[")) {
        const size_t close = host.find(']');
        if (close == std::string::npos)
            return "";
        const std::string rest = host.substr(close + 1);
        if (!rest.empty() && rest[0] != ':')
            return "";
        return host.substr(1, close - 1);
    }
    const size_t colon = host.find(':');
    // More than one colon without brackets (a bare IPv6 address) is malformed and yields "", which
    // matches nothing.
    if (colon != host.rfind(':'))
        return "";
    return host.substr(0, colon);
}

bool isValidPort(const std::string &host)
{
    const size_t colon = host.rfind(':');
    // For "[::1]" the last colon lies inside the brackets, so a trailing "]" means no port;
    // "[::1]:8080" yields "8080".
    if (colon == std::string::npos || host.back() == ']')
        return true;
    const std::string port = host.substr(colon + 1);
    return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

bool isLoopbackHost(const std::string &host)
{
    if (!isValidPort(host))
        return false;
    const std::string name = hostName(host);
    if (toLower(name) == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return name == "::1";
}
