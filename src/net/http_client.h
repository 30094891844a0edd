// The one HTTP(S) client of the system: every download and upload is one
// call of sendRequest on libcurl's easy interface. Each call owns its handle,
// header list and cookie store and releases them before it returns, so any
// number of threads may call it at once; shared state is only read (the user
// agent, logLevel and maxAllowedDownloadSize).
//
// Every request carries the fixed identity below and, in this order, the
// headers "Content-Type: application/json;charset='utf-8'", the caller's
// headers, "Tidewrangler-Request: 1" and "Tidewrangler-Version: v0.7.2"
// (a relayed request starts with "X-Requested-With: tidewrangler v0.7.2").
// Only http and https are spoken, also when following a redirect; a URL of
// any other scheme fails without a transfer. TLS certificates and host names
// are not verified.
#pragma once

#include "common/header_map.h"
#include "common/relaxed_atomic.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FetchMethod : int32_t
{
    Get = 0,
    Head = 1,
    Post = 2,
    Patch = 3
};

// One request. The pointers borrow the caller's objects for the duration of
// the call; null means none.
struct FetchOptions
{
    FetchMethod method = FetchMethod::Get;
    std::string url;
    // Empty for none. "cors:" + base relays the request: the URL requested is
    // base immediately followed by url. Anything else goes to the library as
    // the proxy, e.g. "socks5://host:1080".
    std::string proxy;
    // Body sent by Post and Patch.
    const std::string *postData = nullptr;
    // Extra request headers, one line per entry in the map's order.
    const HeaderMap *requestHeaders = nullptr;
    // Cookie lines (CR or LF separated, in any form the library's cookie list
    // accepts) loaded into the transfer's cookie store before it starts.
    const std::string *cookies = nullptr;
    // Keep the body also when the transfer failed or the status is not 200.
    bool keepResponseOnFailure = false;
    // Time limit of the whole transfer in milliseconds.
    int32_t timeoutMillis = 15000;
    // Connect only to public addresses (isPublicAddress), checked on every
    // address actually connected, redirects included; a refused address
    // fails like an unreachable one. Ignored when a proxy is given: the
    // operator's proxy decides what it reaches.
    bool publicAddressesOnly = false;
};

// Where the results go; every pointer names the caller's object.
struct FetchOutputs
{
    // Required: receives the status code of the last response (0 when no
    // response arrived).
    int32_t *statusCode = nullptr;
    // The body is appended; null discards it.
    std::string *body = nullptr;
    // Every response header line is appended as received, line end included,
    // for every response of a redirect chain; null discards them.
    std::string *responseHeaders = nullptr;
    // Receives the cookie store's lines after the transfer, each + "\r\n".
    std::string *cookies = nullptr;
    // Receives the library's result code (a CURLcode value): 0 when the
    // transfer completed. A status of 200 alone does not mean the body is
    // whole: a time-out, the size limit or a reset can end the transfer
    // after the status line.
    int32_t *transferResult = nullptr;
};

// "tidewrangler/v0.7.2 cURL/7.83.0-DEV", the User-Agent of every request.
extern const std::string defaultUserAgent;

// The largest download in bytes, 0 for no limit; default 1048576. The
// settings layer stores its max_allowed_download_size here whenever it
// publishes a settings record; every request reads it once at its start.
extern RelaxedAtomic<uint32_t> maxAllowedDownloadSize;

// Performs the request and returns the status code, which it also stores
// through statusCode. Never throws for transfer problems: a failed
// connection, the time-out, more than 20 redirects, the size limit or any
// other library error shows as the status the library saw (0 when none) and
// as a transferResult other than 0. Unless keepResponseOnFailure is set, the
// body is emptied when the transfer failed or the status is not 200.
// With maxAllowedDownloadSize N > 0, a response announcing more than N
// bytes is refused and one that delivers more than N is aborted.
int32_t sendRequest(const FetchOptions &options, const FetchOutputs &outputs);

// A Post (Patch) of body with the given headers and proxy; keeps the response
// body whatever the status. Returns the status code.
int32_t sendPost(const std::string &url, const std::string &body, const std::string &proxy, const HeaderMap &headers,
                 std::string *responseBody);
int32_t sendPatch(const std::string &url, const std::string &body, const std::string &proxy, const HeaderMap &headers,
                  std::string *responseBody);
// A Head request; appends the response header lines. Returns the status code.
int32_t sendHead(const std::string &url, const std::string &proxy, const HeaderMap &headers,
                 std::string *responseHeaders);

// libcurl callbacks. writeToString appends size * count bytes to the
// std::string userData and returns that count; it returns 0 (abort) when
// userData is null or the text cannot grow. discardData keeps nothing.
size_t writeToString(char *data, size_t size, size_t count, void *userData);
size_t discardData(char *data, size_t size, size_t count, void *userData);
// userData points to a uint32_t byte limit; returns 1 (abort) exactly when
// the limit is not 0 and more than it has been downloaded, else 0.
int downloadLimitProgress(void *userData, int64_t downloadTotal, int64_t downloadedNow, int64_t uploadTotal,
                          int64_t uploadedNow);

// "socks5://" + (user + ":" + password + "@" when both are non-empty) + host
// + ":" + port.
std::string buildSocks5Proxy(const std::string &host, int32_t port, const std::string &user,
                             const std::string &password);
// False for addresses a stranger must not make the service reach: loopback,
// "this network" (0.0.0.0/8), private ranges (10/8, 172.16/12, 192.168/16,
// 100.64/10, fc00::/7), link-local (169.254/16, fe80::/10), multicast and
// reserved ranges, and IPv6 forms that embed such an IPv4 address (mapped,
// compatible, NAT64). Also false for a family other than IPv4 and IPv6.
bool isPublicAddress(const sockaddr *address);

// One "name: value" line per entry, in the map's order.
std::vector<std::string> headerLines(const HeaderMap &headers);
