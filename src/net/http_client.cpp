/*
 * Sends every HTTP(S) request through sendRequest, which builds a fresh libcurl easy handle for
 * each call, sets it up from a FetchOptions record, runs the transfer and writes the results
 * through the FetchOutputs pointers. sendPost, sendPatch and sendHead only fill those two records
 * and call it. The handle and the header list are held in unique_ptr wrappers, so a throw while
 * building headers still releases them, and library initialization runs once before the first
 * handle is made. The socket opener and the address tests enforce publicAddressesOnly after name
 * resolution, and the callbacks copy or discard data and enforce the size limit.
 */
#include "net/http_client.h"

#include "common/log.h"
#include "common/string_utils.h"

#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

// curl_easy_setopt is variadic and checks no types, so this assertion is the only guard that
// downloadLimitProgress has the parameter types libcurl will call it with.
static_assert(std::is_same<curl_off_t, int64_t>::value, "downloadLimitProgress must match curl_xferinfo_callback");

const std::string defaultUserAgent = "tidewrangler/v0.7.2 cURL/7.83.0-DEV";
RelaxedAtomic<uint32_t> maxAllowedDownloadSize = 1048576;

namespace {

// These deleters let unique_ptr free the easy handle and the header list on every exit from
// sendRequest, including the std::bad_alloc that appendHeader throws.
struct EasyHandleDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct HeaderListDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// libcurl's socket opener for transfers that may reach public addresses
// only: the address it is about to connect is refused here, after name
// resolution, so neither a redirect nor a name that resolves inward gets
// past it.
curl_socket_t openPublicSocket(void *, curlsocktype purpose, curl_sockaddr *address)
{
    // Only the socket for the actual connection is tested; sockets opened for any other purpose
    // are created unchecked.
    if (purpose == CURLSOCKTYPE_IPCXN && !isPublicAddress(&address->addr)) {
        logMessage(0, "Connection to a non-public address refused.", LOG_LEVEL_WARNING);
        return CURL_SOCKET_BAD;
    }
    // Otherwise the socket is created as libcurl would create it, from the resolved address's
    // family, type and protocol.
    return socket(address->family, address->socktype, address->protocol);
}

bool isPublicIPv4(uint32_t host)
{
    struct Range
    {
        uint32_t base;
        int bits;
    };
    // Each entry holds a network base in host byte order and its prefix length; an address is
    // blocked when its top bits equal the base.
    static const Range blocked[] = {
        {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
        {0xAC100000, 12}, {0xC0000000, 24}, {0xC0A80000, 16}, {0xC6120000, 15}, {0xE0000000, 3},
    };
    for (const Range &range : blocked) {
        // For example, bits 10 gives a shift of 22 and the mask 0xFFC00000. bits must stay within
        // 1..32, because a shift by 32 is undefined in C++, and each base must be zero outside its
        // mask or it can never match.
        const uint32_t mask = ~uint32_t(0) << (32 - range.bits);
        if ((host & mask) == range.base)
            return false;
    }
    return true;
}

// Reads four network-order bytes as a host integer, the form the range table expects: the bytes 1,
// 2, 3, 4 give 0x01020304.
uint32_t ipv4At(const unsigned char *bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

bool isPublicIPv6(const unsigned char *bytes)
{
    static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const unsigned char zeroPrefix[12] = {};
    static const unsigned char nat64Prefix[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::equal(mappedPrefix, mappedPrefix + 12, bytes) || std::equal(zeroPrefix, zeroPrefix + 12, bytes) ||
        std::equal(nat64Prefix, nat64Prefix + 12, bytes))
        return isPublicIPv4(ipv4At(bytes + 12));
    // Masking keeps only the bits a prefix fixes. fc00::/7 fixes seven bits, so 0xFE keeps them
    // and both 0xFC and 0xFD match. fe80::/10 fixes the first byte and the top two bits of the
    // second, so 0xFE 0x9A matches because 0x9A & 0xC0 is 0x80.
    const bool uniqueLocal = (bytes[0] & 0xFE) == 0xFC;
    const bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
    const bool multicast = bytes[0] == 0xFF;
    return !uniqueLocal && !linkLocal && !multicast;
}

// curl_slist_append returns the head of the grown list, which is the old head when the list was
// not empty. Releasing first keeps reset from freeing that head. On failure nothing is released,
// so the wrapper still owns the list.
void appendHeader(HeaderList &list, const std::string &line)
{
    curl_slist *grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr)
        throw std::bad_alloc();
    list.release();
    list.reset(grown);
}

// The first requests may start on several threads at once.
void initializeLibraryOnce()
{
    static std::once_flag initialized;
    // curl_global_init must finish before any handle is made; call_once makes the other first
    // callers wait until it has.
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

const char relayPrefix[] = "cors:";
// sizeof counts the terminating NUL, so 6 - 1 = 5 characters are compared and skipped.
const size_t relayPrefixLength = sizeof(relayPrefix) - 1;
// Only the web: other schemes (file, ftp, dict, ...) would reach past the
// path scope rule through a request-supplied URL.
const char allowedProtocols[] = "http,https";

} // namespace

size_t writeToString(char *data, size_t size, size_t count, void *userData)
{
    // Returning less than the offered count makes libcurl stop the transfer with a write error, so
    // a null target aborts the transfer instead of silently dropping data.
    if (userData == nullptr)
        return 0;
    // No exception may cross the library's C frames; a short count aborts.
    try {
        // size * count is the byte count of this chunk. libcurl may deliver a body or header in
        // several chunks, and each is appended in order.
        static_cast<std::string *>(userData)->append(data, size * count);
    } catch (const std::exception &) {
        return 0;
    }
    return size * count;
}

// This is installed when the caller wants no body or no headers, so libcurl's default of writing
// the body to standard output never applies. Reporting the full count keeps the transfer going.
size_t discardData(char *, size_t size, size_t count, void *)
{
    return size * count;
}

int downloadLimitProgress(void *userData, int64_t, int64_t downloadedNow, int64_t, int64_t)
{
    if (userData == nullptr)
        return 0;
    // The limit is widened to int64_t so the comparison with libcurl's byte count is exact. With
    // the limit 1048576, 1048577 bytes aborts the transfer and 1048576 does not.
    const int64_t limit = *static_cast<const uint32_t *>(userData);
    if (limit == 0)
        return 0;
    return downloadedNow > limit ? 1 : 0;
}

int32_t sendRequest(const FetchOptions &options, const FetchOutputs &outputs)
{
    // A copy, because a relay proxy prefixes it below.
    std::string url = options.url;
    initializeLibraryOnce();

    // curl_easy_init may return null. Then nothing is sent, and the caller receives
    // CURLE_FAILED_INIT and status 0.
    EasyHandle handle(curl_easy_init());
    HeaderList headers;
    CURLcode result = CURLE_FAILED_INIT;
    long status = 0;
    // Read once: a reload may change the setting while the transfer runs.
    const uint32_t sizeLimit = maxAllowedDownloadSize;

    if (handle) {
        CURL *curl = handle.get();
        // Relay: with proxy "cors:" + B and url U, the request goes to B immediately followed by
        // U, and no library proxy is set.
        if (options.proxy.compare(0, relayPrefixLength, relayPrefix) == 0) {
            url = options.proxy.substr(relayPrefixLength) + url;
            appendHeader(headers, "X-Requested-With: tidewrangler v0.7.2");
        } else if (!options.proxy.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy.c_str());
        }
        // The address test is skipped whenever proxy is non-empty, a relay included, because the
        // connection then goes to the proxy or relay and not to the target.
        if (options.publicAddressesOnly && options.proxy.empty())
            curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openPublicSocket);

        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, allowedProtocols);
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocols);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, logLevel == LOG_LEVEL_VERBOSE ? 1L : 0L);
        // Progress must be on, or libcurl never calls the transfer-info callback and only the
        // announced-size check below would limit downloads.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        // Keeps libcurl from using signals for its time-outs, which a multithreaded process cannot
        // allow.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeoutMillis));
        curl_easy_setopt(curl, CURLOPT_USERAGENT, defaultUserAgent.c_str());
        // An empty cookie file name turns on the cookie engine without reading a file. Cookies set
        // during a redirect chain are then sent back, and the cookie list options below work.
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        // MAXFILESIZE refuses a response whose announced size is over the limit.
        // downloadLimitProgress catches bodies that have no announced size and grow past it.
        if (sizeLimit != 0)
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE, static_cast<long>(sizeLimit));
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, downloadLimitProgress);
        // libcurl keeps this pointer, so the callback reads the local sizeLimit, which lives until
        // sendRequest returns.
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sizeLimit);

        appendHeader(headers, "Content-Type: application/json;charset='utf-8'");
        if (options.requestHeaders != nullptr) {
            for (const std::string &line : headerLines(*options.requestHeaders))
                appendHeader(headers, line);
        }
        appendHeader(headers, "Tidewrangler-Request: 1");
        appendHeader(headers, "Tidewrangler-Version: v0.7.2");
        // libcurl keeps a pointer to the list without copying it. headers lives until the function
        // ends, which is after the handle is reset.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

        if (outputs.body != nullptr) {
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToString);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, outputs.body);
        } else {
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardData);
        }
        if (outputs.responseHeaders != nullptr) {
            curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeToString);
            curl_easy_setopt(curl, CURLOPT_HEADERDATA, outputs.responseHeaders);
        } else {
            curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, discardData);
        }

        if (options.cookies != nullptr) {
            for (const std::string &line : split(*options.cookies, "\r\n"))
                curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.c_str());
        }

        // Get needs no option. Head sets NOBODY, so no body is requested or read. Patch only
        // renames the method, and its body comes from the POSTFIELDS below, as Post's does.
        switch (options.method) {
        case FetchMethod::Post:
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            break;
        case FetchMethod::Patch:
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
            break;
        case FetchMethod::Head:
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            break;
        case FetchMethod::Get:
            break;
        }
        const bool sendsBody = options.method == FetchMethod::Post || options.method == FetchMethod::Patch;
        if (sendsBody && options.postData != nullptr) {
            // POSTFIELDS only points at postData's characters, so the caller's string must outlive
            // the call. The explicit size keeps a body that contains NUL bytes from being cut at
            // the first one.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.postData->data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.postData->size()));
        }

        result = curl_easy_perform(curl);
        // Read even after a failure: 0 when no response line arrived, else the status of the last
        // response.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

        if (outputs.cookies != nullptr) {
            curl_slist *cookieList = nullptr;
            // libcurl allocates this list for this call, and it is freed right after its lines are
            // copied.
            if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &cookieList) == CURLE_OK) {
                for (curl_slist *item = cookieList; item != nullptr; item = item->next)
                    outputs.cookies->append(item->data).append("\r\n");
                curl_slist_free_all(cookieList);
            }
        }
        // The handle is freed before the locals go out of scope, so it is gone before the header
        // list it points at is destroyed.
        handle.reset();
    }

    const int32_t statusCode = static_cast<int32_t>(status);
    *outputs.statusCode = statusCode;
    if (outputs.transferResult != nullptr)
        *outputs.transferResult = static_cast<int32_t>(result);
    // By default, a failed transfer or a status other than 200 leaves an empty body. shrink_to_fit
    // then returns the memory the buffer grew to.
    if (outputs.body != nullptr && !options.keepResponseOnFailure) {
        if (result != CURLE_OK || statusCode != 200)
            outputs.body->clear();
        outputs.body->shrink_to_fit();
    }
    return statusCode;
}

namespace {

// Shared by sendPost and sendPatch. The response body is kept whatever the status, and the
// transfer result is not reported to the caller.
int32_t sendWithBody(FetchMethod method, const std::string &url, const std::string &body, const std::string &proxy,
                     const HeaderMap &headers, std::string *responseBody)
{
    FetchOptions options;
    options.method = method;
    options.url = url;
    options.proxy = proxy;
    options.postData = &body;
    options.requestHeaders = &headers;
    options.keepResponseOnFailure = true;
    int32_t status = 0;
    FetchOutputs outputs;
    outputs.statusCode = &status;
    outputs.body = responseBody;
    return sendRequest(options, outputs);
}

} // namespace

int32_t sendPost(const std::string &url, const std::string &body, const std::string &proxy, const HeaderMap &headers,
                 std::string *responseBody)
{
    return sendWithBody(FetchMethod::Post, url, body, proxy, headers, responseBody);
}

int32_t sendPatch(const std::string &url, const std::string &body, const std::string &proxy, const HeaderMap &headers,
                  std::string *responseBody)
{
    return sendWithBody(FetchMethod::Patch, url, body, proxy, headers, responseBody);
}

// No body output is given, so any body is discarded; only the status and the header lines reach
// the caller.
int32_t sendHead(const std::string &url, const std::string &proxy, const HeaderMap &headers,
                 std::string *responseHeaders)
{
    FetchOptions options;
    options.method = FetchMethod::Head;
    options.url = url;
    options.proxy = proxy;
    options.requestHeaders = &headers;
    int32_t status = 0;
    FetchOutputs outputs;
    outputs.statusCode = &status;
    outputs.responseHeaders = responseHeaders;
    return sendRequest(options, outputs);
}

std::string buildSocks5Proxy(const std::string &host, int32_t port, const std::string &user,
                             const std::string &password)
{
    std::string proxy = "socks5://";
    if (!user.empty() && !password.empty())
        proxy += user + ":" + password + "@";
    return proxy + host + ":" + std::to_string(port);
}

bool isPublicAddress(const sockaddr *address)
{
    // ntohl puts the network-order address into host order, which the numeric range table expects.
    if (address->sa_family == AF_INET)
        return isPublicIPv4(ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr));
    if (address->sa_family == AF_INET6)
        return isPublicIPv6(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr.s6_addr);
    // Any other family, such as a Unix socket, counts as not public.
    return false;
}

std::vector<std::string> headerLines(const HeaderMap &headers)
{
    std::vector<std::string> lines;
    // There is one line per entry, so the reserve is exact.
    lines.reserve(headers.size());
    for (const auto &entry : headers)
        lines.push_back(entry.first + ": " + entry.second);
    return lines;
}
