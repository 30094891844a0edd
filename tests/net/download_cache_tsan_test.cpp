// Runs in the ThreadSanitizer build: many threads on one cache entry and on
// the cache lock at once.
#include "net/download_cache.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/md5.h"
#include "net/rw_lock.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace {

// Runs every task on a thread of its own, all released together.
void runTogether(const std::vector<std::function<void()>> &tasks)
{
    std::atomic<size_t> waiting{tasks.size()};
    std::vector<std::thread> threads;
    for (const std::function<void()> &task : tasks) {
        threads.emplace_back([&waiting, &task] {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            task();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
}

class DownloadCacheConcurrency : public ::testing::Test
{
  protected:
    DownloadCacheConcurrency()
    {
        LoopbackResponse response;
        response.body = document;
        response.delayMs = 20;
        server.on("/sub", response);
    }

    // Fetches url rounds times and counts the results that are not the document.
    std::function<void()> fetcher(int rounds, std::atomic<int> &wrong)
    {
        return [this, rounds, &wrong] {
            for (int round = 0; round < rounds; ++round)
                if (fetchUrl(url, "", 60) != document)
                    ++wrong;
        };
    }

    NoProxyEnvironment noProxy;
    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};
    LoopbackHttpServer server;
    const std::string document = std::string(20000, 'd');
    const std::string url = server.url("/sub");
};

TEST_F(DownloadCacheConcurrency, ManyThreadsMissingOneUrlAllGetTheDocument)
{
    const int threads = 16;
    std::atomic<int> wrong{0};
    runTogether(std::vector<std::function<void()>>(threads, fetcher(1, wrong)));
    EXPECT_EQ(wrong.load(), 0);
    const size_t downloads = server.requestCount();
    EXPECT_GE(downloads, 1u);
    EXPECT_LE(downloads, static_cast<size_t>(threads));

    MD5Context digest;
    digest.compute(url.data(), url.size());
    char hex[33];
    EXPECT_EQ(fileGet("cache/" + std::string(digest.hexdigest(hex))), document);

    runTogether(std::vector<std::function<void()>>(threads, fetcher(1, wrong)));
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(server.requestCount(), downloads) << "the second wave is served from the cache";
}

// A fetch whose entry is swept between its freshness test and its read
// downloads instead of answering with an empty text.
TEST_F(DownloadCacheConcurrency, FlushesDuringFetchesNeverEmptyTheAnswer)
{
    LoopbackResponse quick;
    quick.body = document;
    server.on("/sub", quick);
    std::atomic<int> wrong{0};
    std::atomic<int> fetchersLeft{8};
    std::function<void()> fetchThenSignal = [&] {
        fetcher(30, wrong)();
        --fetchersLeft;
    };
    std::vector<std::function<void()>> tasks(8, fetchThenSignal);
    tasks.emplace_back([&] {
        while (fetchersLeft.load() > 0) {
            clearDownloadCache();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    runTogether(tasks);
    EXPECT_EQ(wrong.load(), 0);
}

TEST(RWLockConcurrency, WritersExcludeEveryoneAndReadersSeeWholeUpdates)
{
    RWLock lock(true);
    // Plain fields: the sanitizer reports any access the lock fails to order.
    long first = 0;
    long second = 0;
    std::atomic<int> torn{0};
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < 4; ++i) {
        tasks.emplace_back([&] {
            for (int round = 0; round < 500; ++round) {
                lock.writeLock();
                ++first;
                ++second;
                lock.writeUnlock();
            }
        });
        tasks.emplace_back([&] {
            for (int round = 0; round < 500; ++round) {
                lock.readLock();
                if (first != second)
                    ++torn;
                lock.readUnlock();
            }
        });
    }
    runTogether(tasks);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, 2000);
    EXPECT_EQ(second, 2000);
}

} // namespace
