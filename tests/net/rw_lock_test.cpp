#include "net/rw_lock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The message of the runtime error that action raises, or "" for none.
template <typename Action> std::string errorOf(Action action)
{
    try {
        action();
    } catch (const std::runtime_error &error) {
        return error.what();
    }
    return "";
}

// Whether another thread gets the shared lock within the time.
bool otherThreadCanRead(RWLock &lock)
{
    std::atomic<bool> got{false};
    std::thread reader([&] {
        lock.readLock();
        got = true;
        lock.readUnlock();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!got && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool result = got;
    if (!result)
        lock.writeUnlock(); // lets the reader finish
    reader.join();
    return result;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(RWLockTest, WriterReentersWithoutCountAndReadsFreely)
{
    RWLock lock(true);
    lock.writeLock();
    lock.writeLock();
    lock.readLock();
    lock.readUnlock();
    EXPECT_EQ(errorOf([&] { lock.writeUnlock(); }), "");
    EXPECT_TRUE(otherThreadCanRead(lock)) << "the first writeUnlock frees the lock";
    EXPECT_EQ(errorOf([&] { lock.writeUnlock(); }), "writeLock/Unlock mismatch");
}

TEST(RWLockTest, UnlockByAnotherThreadIsMismatch)
{
    RWLock lock(true);
    std::thread([&] { lock.writeLock(); }).join();
    EXPECT_EQ(errorOf([&] { lock.writeUnlock(); }), "writeLock/Unlock mismatch");
}

TEST(RWLockTest, UnlockOfDisturbedCountIsInternalError)
{
    RWLock lock(true);
    lock.writeLock();
    // A stray readUnlock from a thread that holds nothing moves the count.
    std::thread([&] { lock.readUnlock(); }).join();
    EXPECT_EQ(errorOf([&] { lock.writeUnlock(); }), "RWLock internal error");
}

TEST(RWLockTest, ReadersShareAndWriterWaitsForThem)
{
    RWLock lock(true);
    lock.readLock();
    lock.readLock();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.writeLock();
        written = true;
        lock.writeUnlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written);
    lock.readUnlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written);
    lock.readUnlock();
    writer.join();
    EXPECT_TRUE(written);
}

// With writers preferred, a reader that comes while a writer waits gets in
// only after that writer; without, it joins the readers at once.
TEST(RWLockTest, WaitingWriterHoldsBackNewReadersOnlyWhenPreferred)
{
    for (bool preferWriters : {true, false}) {
        RWLock lock(preferWriters);
        std::mutex orderMutex;
        std::string order;
        auto record = [&](const char *step) {
            std::lock_guard<std::mutex> guard(orderMutex);
            order += step;
        };
        lock.readLock();
        std::thread writer([&] {
            lock.writeLock();
            record("W");
            lock.writeUnlock();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::thread reader([&] {
            lock.readLock();
            record("R");
            lock.readUnlock();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        record("-");
        lock.readUnlock();
        writer.join();
        reader.join();
        EXPECT_EQ(order, preferWriters ? "-WR" : "R-W") << "preferWriters " << preferWriters;
    }
}

TEST(RWLockTest, WaitingThreadLeavesProcessorToHolder)
{
    RWLock lock(true);
    lock.writeLock();
    double waitCpu = 0;
    std::thread reader([&] {
        const double start = threadCpuSeconds();
        lock.readLock();
        waitCpu = threadCpuSeconds() - start;
        lock.readUnlock();
    });
    const auto held = std::chrono::milliseconds(400);
    std::this_thread::sleep_for(held);
    lock.writeUnlock();
    reader.join();
    EXPECT_LT(waitCpu, 0.5 * std::chrono::duration<double>(held).count());
}

} // namespace
