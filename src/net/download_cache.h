// Downloads by URL with an on-disk cache. The cache lives in the directory
// "cache" below the working directory: "cache/" + MD5(url) holds the body of
// the last successful download (status 200, transfer complete) and
// "cache/" + MD5(url) + "_header" its raw response headers, stored only when
// the storing call asked for them. An entry's age is now minus the body
// file's modification time. Entries are replaced whole (written aside, then
// renamed), so a reader never sees a partial one.
//
// Safe for concurrent use: entries are read under the shared cacheLock and
// stored or swept under the exclusive one; the network transfer runs without
// the lock. Cache traces are logged at the verbose level.
#pragma once

#include "common/header_map.h"
#include "common/relaxed_atomic.h"

#include <cstdint>
#include <string>

// Whether a failed download is answered from any cached copy, however old;
// default off. The settings layer stores its serve_cache_on_fetch_fail here
// whenever it publishes a settings record.
extern RelaxedAtomic<bool> serveCacheOnFetchFail;

// Returns the document at url, or the empty text when nothing could be had.
// "data:" links are decoded here (after the first comma; URL-decoded, then
// base64-decoded when the part before the comma ends with ";base64"): no
// cache, no log, responseHeaders untouched. With ttl 0 the URL is requested
// with no cache at all. Otherwise a cached entry no older than ttl seconds
// (ttl read as unsigned, so a negative one keeps every entry fresh) is
// returned without a request; else the URL is downloaded and, on success,
// stored. A failed download returns the cached copy of any age when
// serveCacheOnFetchFail is on and one exists, else "".
// When responseHeaders is given it receives the response header text
// (appended on a download, replaced by the stored one when a cached copy is
// served). requestHeaders (may be null) are sent with the request; proxy and
// publicAddressesOnly are as for FetchOptions, and copies fetched with
// publicAddressesOnly are cached apart from the others. Raises only the
// cacheLock misuse errors.
std::string fetchUrl(const std::string &url, const std::string &proxy, int32_t ttl,
                     std::string *responseHeaders = nullptr, const HeaderMap *requestHeaders = nullptr,
                     bool publicAddressesOnly = false);

// Removes every entry of the cache directory (files, and empty directories)
// under the exclusive lock; failures are ignored, a missing directory is
// fine.
void clearDownloadCache();
