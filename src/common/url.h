// URL, address and outbound-proxy helpers. None of them reports errors; all
// are safe for concurrent use (resolveHostAddress blocks on the resolver).
#pragma once

#include <string>

// Keeps ASCII letters, digits and "-._~"; every other byte becomes %XX.
std::string urlEncode(const std::string &text);
// "+" becomes a space, "%" and two letters or digits one byte; a "%" with
// fewer than two characters after it ends the text.
std::string urlDecode(const std::string &text);

// The digit rules of urlEncode and urlDecode.
char hexDigitChar(unsigned char value);
unsigned char hexDigitValue(unsigned char digit);

// The first IPv4 or IPv6 address the resolver gives, or the empty text.
std::string resolveHostAddress(const std::string &host);

bool isIPv4(const std::string &text);
bool isIPv6(const std::string &text);

// Splits an http(s) URL: removes the scheme from url, sets host and path,
// port (80 or 443 when none is given) and tls (only ever set to true).
void splitUrl(std::string &url, std::string &host, std::string &path, int &port, bool &tls);

// True for texts starting with "https://", "http://" or "data:".
bool isFetchableUrl(const std::string &text);

// The first of the proxy environment variables that is set (even to the
// empty text), or the empty text.
std::string proxyFromEnvironment();
// "SYSTEM" gives the environment's proxy, "NONE" no proxy, anything else itself.
std::string resolveProxySetting(const std::string &setting);
