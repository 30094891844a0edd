/*
 * Exercises fetchUrl's download cache under cache/ in the working directory: each URL's body is
 * stored in a file named by the MD5 of the URL, with a _header file beside it when the caller
 * asked for headers. An entry is fresh while its body file's modification time is at most ttl
 * seconds old, so tests age entries with utime instead of waiting. The loopback server counts
 * requests, showing whether an answer came from disk or the network, and verbose stderr lines show
 * which branch ran.
 */
#include "net/download_cache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utime.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/log.h"
#include "common/md5.h"
#include "net/rw_lock.h"
#include "support/capture_stderr.h"
#include "support/live_settings.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace {

// "cache/" + the MD5 of the URL in lower-case hex.
std::string entryPath(const std::string &url)
{
    MD5Context context;
    context.compute(url.data(), url.size());
    // 32 hex digits and the terminator fit in hex.
    char hex[33];
    return "cache/" + std::string(context.hexdigest(hex));
}

// Moves the entry's modification time ageSeconds into the past.
void ageEntry(const std::string &url, time_t ageSeconds)
{
    const time_t then = time(nullptr) - ageSeconds;
    // utimbuf sets access and modification time alike; freshness is judged by the modification
    // time.
    const utimbuf times{then, then};
    // An ASSERT in a void helper leaves only this helper, so the calling test keeps running after
    // a failure.
    ASSERT_EQ(utime(entryPath(url).c_str(), &times), 0);
}

std::vector<std::string> cacheListing()
{
    std::vector<std::string> names;
    DIR *directory = opendir("cache");
    // A cache directory that does not exist yet reads as an empty listing.
    if (directory == nullptr)
        return names;
    while (const dirent *entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(directory);
    // readdir order is unspecified; sorting puts the hash name before hash_header, so comparisons
    // with expected lists are stable.
    std::sort(names.begin(), names.end());
    return names;
}

LoopbackResponse answer(int status, const std::string &body)
{
    LoopbackResponse response;
    response.status = status;
    response.body = body;
    // Echoing the body in a header lets a test tell which response a stored _header file came
    // from.
    response.headers.emplace_back("X-Body", body);
    return response;
}

// Every test runs in a fresh working directory, where the cache lives.
class DownloadCacheTest : public ::testing::Test
{
  protected:
    // Tests set logLevel, serveCacheOnFetchFail and maxAllowedDownloadSize directly and rely on
    // this call to put them back for the next test.
    void TearDown() override { restoreLiveSettings(); }

    // Stores body as the entry of url (status 200, headers asked for).
    void storeEntry(const std::string &url, const std::string &body)
    {
        server.on("/sub", answer(200, body));
        std::string headers;
        // Asking for headers makes the cache write the _header file too.
        ASSERT_EQ(fetchUrl(url, "", 60, &headers), body);
        ASSERT_EQ(fileGet(entryPath(url)), body);
    }

    // Members are built in declaration order: proxy variables are cleared and the working
    // directory is moved before the server starts, and url needs server built first. Destruction
    // runs backwards, leaving the directory before it is removed.
    NoProxyEnvironment noProxy;
    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};
    LoopbackHttpServer server;
    const std::string url = server.url("/sub");
};

TEST_F(DownloadCacheTest, MissStoresEntryAndHitServesItWithoutRequest)
{
    logLevel = LOG_LEVEL_VERBOSE;
    server.on("/sub", answer(200, "first"));
    // Request headers must reach the server on a miss.
    const HeaderMap requestHeaders = {{"X-Client", "ua"}};
    std::string headers;
    {
        CaptureStderr capture;
        EXPECT_EQ(fetchUrl(url, "", 60, &headers, &requestHeaders), "first");
        capture.restore();
        EXPECT_NE(capture.text().find("CACHE NOT EXIST: '" + url + "', creating new cache.\n"), std::string::npos);
    }
    EXPECT_EQ(server.requests().at(0).header("X-Client"), "ua");
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(headers.find("X-Body: first\r\n"), std::string::npos);
    // substr(6) drops the "cache/" prefix: a miss with headers asked for leaves exactly the body
    // file and its _header file.
    EXPECT_EQ(cacheListing(),
              (std::vector<std::string>{entryPath(url).substr(6), entryPath(url).substr(6) + "_header"}));
    EXPECT_EQ(fileGet(entryPath(url)), "first");
    EXPECT_EQ(fileGet(entryPath(url) + "_header"), headers);

    // The server now answers differently, so "first" proves the hit came from disk; the caller's
    // text is replaced with the stored header text and no second request is made.
    server.on("/sub", answer(200, "second"));
    std::string hitHeaders = "replaced";
    {
        CaptureStderr capture;
        EXPECT_EQ(fetchUrl(url, "", 60, &hitHeaders), "first");
        capture.restore();
        EXPECT_NE(capture.text().find("CACHE HIT: '" + url + "', using local cache.\n"), std::string::npos);
    }
    EXPECT_EQ(hitHeaders, headers);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(DownloadCacheTest, EntryExpiresByBodyModificationTime)
{
    storeEntry(url, "old");
    server.on("/sub", answer(200, "new"));

    // The age is read in whole seconds: retry when the clock ticks between
    // setting the time and the freshness test.
    for (int attempt = 0;; ++attempt) {
        const time_t before = time(nullptr);
        ageEntry(url, 100);
        const std::string body = fetchUrl(url, "", 100);
        // attempt == 3 stops after four tries, so a clock that keeps ticking still ends the loop.
        if (time(nullptr) == before || attempt == 3) {
            EXPECT_EQ(body, "old") << "an entry exactly ttl seconds old is fresh";
            break;
        }
    }
    EXPECT_EQ(server.requestCount(), 1u);
    ageEntry(url, 1000000);
    EXPECT_EQ(fetchUrl(url, "", -1), "old") << "a negative ttl keeps every entry fresh";
    EXPECT_EQ(server.requestCount(), 1u);

    // 101 seconds against a ttl of 100 is one past the limit: the entry is stale, fetched again
    // and rewritten.
    ageEntry(url, 101);
    logLevel = LOG_LEVEL_VERBOSE;
    CaptureStderr capture;
    EXPECT_EQ(fetchUrl(url, "", 100), "new");
    capture.restore();
    EXPECT_NE(capture.text().find("CACHE MISS: '" + url + "', TTL timeout, creating new cache.\n"), std::string::npos);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(fileGet(entryPath(url)), "new");
}

TEST_F(DownloadCacheTest, ZeroTtlNeverTouchesCache)
{
    logLevel = LOG_LEVEL_VERBOSE;
    // Even with fallback on, a ttl of 0 bypasses the cache both ways: nothing is stored, and
    // further down a stored entry is not served when the fetch fails.
    serveCacheOnFetchFail = true;
    server.on("/sub", answer(200, "live"));
    {
        CaptureStderr capture;
        EXPECT_EQ(fetchUrl(url, "", 0), "live");
        capture.restore();
        // Only the library's own trace, no line of the cache.
        EXPECT_EQ(capture.text().find("CACHE"), std::string::npos);
    }
    struct stat status;
    EXPECT_NE(stat("cache", &status), 0) << "no cache directory";

    storeEntry(url, "cached");
    server.on("/sub", answer(500, "broken"));
    EXPECT_EQ(fetchUrl(url, "", 0), "");
}

TEST_F(DownloadCacheTest, FailedFetchServesCachedCopyOnlyWhenAllowed)
{
    storeEntry(url, "good");
    const std::string storedHeaders = fileGet(entryPath(url) + "_header");
    // Aged far past a ttl of 60, so the next fetch must go to the network and get the 500.
    ageEntry(url, 1000000);
    server.on("/sub", answer(500, "broken"));
    logLevel = LOG_LEVEL_VERBOSE;

    std::string headers;
    {
        CaptureStderr capture;
        EXPECT_EQ(fetchUrl(url, "", 60, &headers), "");
        capture.restore();
        EXPECT_NE(capture.text().find("Fetch failed. No local cache available.\n"), std::string::npos);
    }
    EXPECT_NE(headers.find("HTTP/1.1 500"), std::string::npos) << "headers of the failed attempt stay";

    serveCacheOnFetchFail = true;
    headers = "from the failed attempt";
    {
        CaptureStderr capture;
        // With the flag set the stale entry answers, and headers become the stored _header text
        // rather than the 500's.
        EXPECT_EQ(fetchUrl(url, "", 60, &headers), "good");
        capture.restore();
        EXPECT_NE(capture.text().find("Fetch failed. Serving cached content.\n"), std::string::npos);
    }
    EXPECT_EQ(headers, storedHeaders);
    EXPECT_EQ(fileGet(entryPath(url)), "good");
}

// A 200 whose body never arrives whole must neither replace the good entry
// nor hide it from serve_cache_on_fetch_fail.
TEST_F(DownloadCacheTest, TransferFailingAfter200KeepsGoodEntry)
{
    struct CutCase
    {
        LoopbackResponse response;
        uint32_t sizeLimit;
    };
    // truncated: a 7-byte body against a declared length of 5000; oversized: 300 bytes with no
    // declared length against a 200-byte limit.
    CutCase truncated{answer(200, "partial"), 1048576};
    truncated.response.contentLength = 5000;
    CutCase oversized{answer(200, std::string(300, 'x')), 200};
    oversized.response.omitContentLength = true;
    for (const CutCase &c : {truncated, oversized}) {
        storeEntry(url, "good");
        // Aged past a ttl of 60, so each fetch below goes to the network.
        ageEntry(url, 1000);
        maxAllowedDownloadSize = c.sizeLimit;
        server.on("/sub", c.response);

        serveCacheOnFetchFail = false;
        EXPECT_EQ(fetchUrl(url, "", 60), "");
        EXPECT_EQ(fileGet(entryPath(url)), "good");
        serveCacheOnFetchFail = true;
        EXPECT_EQ(fetchUrl(url, "", 60), "good");
        // Relied on to reset the size limit and the fallback flag before the next case stores its
        // entry.
        restoreLiveSettings();
    }
}

// The entry is written aside and renamed into place; when the write fails
// (here: the side file's name is taken by a directory), the old entry stays
// whole with its old time instead of a truncated one that reads as fresh.
TEST_F(DownloadCacheTest, FailedStoreKeepsOldEntry)
{
    storeEntry(url, "complete old entry");
    ageEntry(url, 1000);
    ASSERT_EQ(mkdir((entryPath(url) + ".tmp").c_str(), 0775), 0);
    server.on("/sub", answer(200, "new"));

    EXPECT_EQ(fetchUrl(url, "", 60), "new") << "the download is returned all the same";
    EXPECT_EQ(fileGet(entryPath(url)), "complete old entry");
    EXPECT_EQ(fetchUrl(url, "", 60), "new") << "the old entry is still expired";
    // One request from storeEntry and one from each fetch above: the failed store left nothing
    // fresh.
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(DownloadCacheTest, HitWhoseEntryVanishedDownloads)
{
    storeEntry(url, "old");
    server.on("/sub", answer(200, "fresh"));
    logLevel = LOG_LEVEL_VERBOSE;
    CaptureStderr capture;

    // Hold the cache so that the fetch passes its freshness test and then
    // waits for the lock; remove the entry meanwhile, as a flush would.
    cacheLock.writeLock();
    std::string body;
    std::thread fetcher([&] { body = fetchUrl(url, "", 60); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls stderr for up to 10 seconds for the hit line, the sign that the fetcher has passed its
    // freshness test and is blocked on the lock.
    while (capture.text().find("CACHE HIT") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(remove(entryPath(url).c_str()), 0);
    cacheLock.writeUnlock();
    fetcher.join();
    capture.restore();

    // After the lock the fetcher found no entry and downloaded instead of returning empty text,
    // and it stored the new body.
    EXPECT_EQ(body, "fresh");
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(fileGet(entryPath(url)), "fresh");
}

TEST_F(DownloadCacheTest, HeaderFileIsWrittenOnlyWhenAsked)
{
    server.on("/sub", answer(200, ""));
    EXPECT_EQ(fetchUrl(url, "", 60), "");
    EXPECT_EQ(cacheListing(), std::vector<std::string>{entryPath(url).substr(6)}) << "an empty body is stored";
    std::string headers = "caller's text";
    // This is a hit with no _header file, so the caller's headers come back empty, not untouched.
    EXPECT_EQ(fetchUrl(url, "", 60, &headers), "");
    EXPECT_EQ(headers, "");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(DownloadCacheTest, DataLinksAreDecodedLocally)
{
    struct DataCase
    {
        std::string url;
        std::string text;
    };
    // %20 and + both decode to a space; base64 is decoded with or without padding, but only under
    // the lower-case marker, so BASE64 yields the payload unchanged. No comma or an empty payload
    // gives empty text.
    const DataCase cases[] = {
        {"data:text/plain,hello%20world", "hello world"},
        {"data:,a+b", "a b"},
        {"data:text/plain;base64,aGVsbG8=", "hello"},
        {"data:;base64,aGVsbG8", "hello"},
        {"data:;BASE64,aGVsbG8", "aGVsbG8"},
        {"data:no comma", ""},
        {"data:text/plain,", ""},
    };
    for (const DataCase &c : cases) {
        std::string headers = "untouched";
        EXPECT_EQ(fetchUrl(c.url, "", 60, &headers), c.text) << c.url;
        // Data links leave headers alone and never create the cache directory.
        EXPECT_EQ(headers, "untouched");
    }
    EXPECT_TRUE(cacheListing().empty());
    struct stat status;
    EXPECT_NE(stat("cache", &status), 0);

    // Only the exact lower-case prefix is decoded here; this goes through the
    // cache and the client, which refuses the scheme.
    logLevel = LOG_LEVEL_VERBOSE;
    CaptureStderr capture;
    EXPECT_EQ(fetchUrl("DATA:,hello", "", 60), "");
    capture.restore();
    EXPECT_NE(capture.text().find("CACHE NOT EXIST: 'DATA:,hello'"), std::string::npos);
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(DownloadCacheTest, ClearDownloadCacheRemovesEveryEntry)
{
    // Clearing before any cache directory exists must not fail.
    clearDownloadCache();
    storeEntry(url, "one");
    const std::string other = server.url("/sub?other");
    storeEntry(other, "two");
    ASSERT_EQ(mkdir("cache/empty", 0775), 0);
    // Two stores with headers asked for give two body files and two _header files, plus the empty
    // directory: five names.
    ASSERT_EQ(cacheListing().size(), 5u);

    clearDownloadCache();
    EXPECT_TRUE(cacheListing().empty());
    struct stat status;
    EXPECT_EQ(stat("cache", &status), 0) << "the directory itself stays";

    server.on("/sub", answer(200, "again"));
    EXPECT_EQ(fetchUrl(url, "", 60), "again");
    // Two stores plus this fetch: the flushed entry is not served.
    EXPECT_EQ(server.requestCount(), 3u);
}

} // namespace
