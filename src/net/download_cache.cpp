#include "net/download_cache.h"

#include "common/base64.h"
#include "common/file.h"
#include "common/log.h"
#include "common/md5.h"
#include "common/url.h"
#include "net/http_client.h"
#include "net/rw_lock.h"

#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

RelaxedAtomic<bool> serveCacheOnFetchFail = false;

namespace {

const std::string cacheDirectory = "cache";

// Closes the directory however the sweep ends, an exception included.
struct DirectoryCloser
{
    void operator()(DIR *directory) const { closedir(directory); }
};

std::string decodeDataUrl(const std::string &url)
{
    const size_t comma = url.find(',');
    if (comma == std::string::npos || comma + 1 == url.size())
        return "";
    const std::string payload = urlDecode(url.substr(comma + 1));
    static const std::string base64Marker = ";base64";
    if (comma >= base64Marker.size() &&
        url.compare(comma - base64Marker.size(), base64Marker.size(), base64Marker) == 0)
        return base64UrlDecode(payload);
    return payload;
}

struct Download
{
    std::string body;
    // Status 200 and a complete transfer: a 200 cut short by a time-out,
    // the size limit or a reset is a failure.
    bool ok = false;
};

Download download(const std::string &url, const std::string &proxy, std::string *responseHeaders,
                  const HeaderMap *requestHeaders, bool publicAddressesOnly)
{
    FetchOptions options;
    options.url = url;
    options.proxy = proxy;
    options.requestHeaders = requestHeaders;
    options.publicAddressesOnly = publicAddressesOnly;
    Download result;
    int32_t status = 0;
    int32_t transferResult = -1;
    FetchOutputs outputs;
    outputs.statusCode = &status;
    outputs.body = &result.body;
    outputs.responseHeaders = responseHeaders;
    outputs.transferResult = &transferResult;
    sendRequest(options, outputs);
    result.ok = status == 200 && transferResult == 0;
    return result;
}

std::string md5Hex(const std::string &text)
{
    MD5Context context;
    context.update(text.data(), text.size());
    context.finalize();
    char hex[33];
    context.hexdigest(hex);
    return std::string(hex, 32);
}

void logVerbose(const std::string &text)
{
    logMessage(0, text, LOG_LEVEL_VERBOSE);
}

// Reads the entry under the shared lock. False when the body file is gone
// (swept since its freshness was tested); the outputs are then untouched.
bool readEntry(const std::string &bodyPath, const std::string &headerPath, std::string *responseHeaders,
               std::string &body)
{
    ReadLockGuard guard(cacheLock);
    if (!isRegularFile(bodyPath))
        return false;
    if (responseHeaders != nullptr)
        *responseHeaders = fileGet(headerPath, true);
    body = fileGet(bodyPath, true);
    return true;
}

// Writes the new files aside and renames them over the entry, so that a full
// disk or a crash leaves the old entry (or none), never a truncated one that
// would read as fresh. Call with the exclusive lock held.
void storeEntry(const std::string &bodyPath, const std::string &body, const std::string &headerPath,
                const std::string *headers)
{
    const std::string bodyTemp = bodyPath + ".tmp";
    const std::string headerTemp = headerPath + ".tmp";
    bool stored = fileWrite(bodyTemp, body, true) == 0;
    if (stored && headers != nullptr)
        stored = fileWrite(headerTemp, *headers, true) == 0 && rename(headerTemp.c_str(), headerPath.c_str()) == 0;
    if (stored)
        stored = rename(bodyTemp.c_str(), bodyPath.c_str()) == 0;
    if (!stored) {
        unlink(bodyTemp.c_str());
        unlink(headerTemp.c_str());
    }
}

} // namespace

std::string fetchUrl(const std::string &url, const std::string &proxy, int32_t ttl, std::string *responseHeaders,
                     const HeaderMap *requestHeaders, bool publicAddressesOnly)
{
    if (url.compare(0, 5, "data:") == 0)
        return decodeDataUrl(url);
    if (ttl == 0)
        return download(url, proxy, responseHeaders, requestHeaders, publicAddressesOnly).body;

    mkdir(cacheDirectory.c_str(), 0775);
    // Entries fetched under the address rule are kept apart, so that a
    // stranger never gets the copy of an inward link fetched for the operator.
    const std::string bodyPath = cacheDirectory + "/" + md5Hex(publicAddressesOnly ? "public:" + url : url);
    const std::string headerPath = bodyPath + "_header";

    struct stat status;
    if (stat(bodyPath.c_str(), &status) != 0) {
        logVerbose("CACHE NOT EXIST: '" + url + "', creating new cache.");
    } else {
        const int64_t age = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(status.st_mtime);
        if (age <= static_cast<int64_t>(static_cast<uint32_t>(ttl))) {
            logVerbose("CACHE HIT: '" + url + "', using local cache.");
            std::string cached;
            if (readEntry(bodyPath, headerPath, responseHeaders, cached))
                return cached;
        } else {
            logVerbose("CACHE MISS: '" + url + "', TTL timeout, creating new cache.");
        }
    }

    Download result = download(url, proxy, responseHeaders, requestHeaders, publicAddressesOnly);
    if (result.ok) {
        WriteLockGuard guard(cacheLock);
        storeEntry(bodyPath, result.body, headerPath, responseHeaders);
        return std::move(result.body);
    }
    if (isRegularFile(bodyPath) && serveCacheOnFetchFail) {
        logVerbose("Fetch failed. Serving cached content.");
        std::string cached;
        readEntry(bodyPath, headerPath, responseHeaders, cached);
        return cached;
    }
    logVerbose("Fetch failed. No local cache available.");
    return std::move(result.body);
}

void clearDownloadCache()
{
    WriteLockGuard guard(cacheLock);
    const std::unique_ptr<DIR, DirectoryCloser> directory(opendir(cacheDirectory.c_str()));
    if (!directory)
        return;
    while (const dirent *entry = readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            remove((cacheDirectory + "/" + name).c_str());
    }
}
