/*
 * Runs a local-file read or a URL download as a task on its own thread through std::async and
 * hands back a shared_future; fetchFileSync waits on that future and takes the text.
 */
#include "net/file_fetch.h"

#include "common/file.h"
#include "common/url.h"
#include "net/download_cache.h"

#include <functional>

std::shared_future<std::string> fetchFileAsync(const std::string &path, const std::string &proxy, int32_t ttl,
                                               bool returnImmediately, bool publicAddressesOnly)
{
    // Each task copies its arguments, because with returnImmediately the thread may still be
    // running after the caller's strings are gone.
    std::function<std::string()> task;
    if (isRegularFile(path, true))
        task = [path] { return fileGet(path, true); };
    else if (isFetchableUrl(path))
        task = [path, proxy, ttl, publicAddressesOnly] {
            return fetchUrl(path, proxy, ttl, nullptr, nullptr, publicAddressesOnly);
        };
    else
        task = [] { return std::string(); };

    // std::async's shared state owns the thread: the last holder joins it.
    std::shared_future<std::string> result = std::async(std::launch::async, std::move(task)).share();
    if (!returnImmediately)
        result.wait();
    return result;
}

std::string fetchFileSync(const std::string &path, const std::string &proxy, int32_t ttl, bool publicAddressesOnly)
{
    return fetchFileAsync(path, proxy, ttl, false, publicAddressesOnly).get();
}
