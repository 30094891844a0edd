#include "net/rw_lock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Far beyond any normal delay, even on a busy machine: a wait that takes
// this long is a failure, not a slow run.
constexpr std::chrono::seconds waitBound{20};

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

// Whether condition holds within waitBound.
bool eventually(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + waitBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A thread that runs action, whose first step takes the lock. The lock's
// waits sleep between polls and nothing action does before that sleeps, so
// once the thread has gone to sleep twice since some moment it has polled
// the lock after that moment and found it taken: it is waiting there. The
// test then knows a waiter is in place instead of assuming a sleep of its
// own was long enough for the thread to get there.
class Contender
{
  public:
    explicit Contender(std::function<void()> action)
        : thread_([this, action] {
              threadId_ = static_cast<long>(syscall(SYS_gettid));
              action();
          })
    {
    }
    ~Contender() { join(); }
    Contender(const Contender &) = delete;
    Contender &operator=(const Contender &) = delete;

    // True once the thread is seen waiting for the lock (see above); false
    // when it finished or did not wait within waitBound.
    bool waitsForTheLock()
    {
        if (!eventually([this] { return threadId_ != 0; }))
            return false;
        const long start = sleeps();
        long seen = start;
        eventually([&] {
            seen = sleeps();
            return seen < 0 || seen >= start + 2;
        });
        return start >= 0 && seen >= start + 2;
    }

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

  private:
    // How often the thread has given the processor away by sleeping, or -1
    // once it has finished.
    long sleeps() const
    {
        std::ifstream status("/proc/self/task/" + std::to_string(threadId_) + "/status");
        const std::string field = "voluntary_ctxt_switches:";
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, field.size(), field) == 0)
                return std::stol(line.substr(field.size()));
        return -1;
    }

    std::atomic<long> threadId_{0};
    std::thread thread_;
};

// Whether another thread gets the shared lock within the time.
bool otherThreadCanRead(RWLock &lock)
{
    std::atomic<bool> got{false};
    std::thread reader([&] {
        lock.readLock();
        got = true;
        lock.readUnlock();
    });
    const bool result = eventually([&] { return got.load(); });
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
    Contender writer([&] {
        lock.writeLock();
        written = true;
        lock.writeUnlock();
    });
    EXPECT_TRUE(writer.waitsForTheLock());
    EXPECT_FALSE(written);
    lock.readUnlock();
    EXPECT_TRUE(writer.waitsForTheLock()) << "one reader still holds the lock";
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
        auto recorded = [&] {
            std::lock_guard<std::mutex> guard(orderMutex);
            return order;
        };
        lock.readLock();
        Contender writer([&] {
            lock.writeLock();
            record("W");
            lock.writeUnlock();
        });
        EXPECT_TRUE(writer.waitsForTheLock()) << "preferWriters " << preferWriters;
        Contender reader([&] {
            lock.readLock();
            record("R");
            lock.readUnlock();
        });
        if (preferWriters)
            EXPECT_TRUE(reader.waitsForTheLock());
        else
            EXPECT_TRUE(eventually([&] { return recorded() == "R"; }));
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
    Contender reader([&] {
        const double start = threadCpuSeconds();
        lock.readLock();
        waitCpu = threadCpuSeconds() - start;
        lock.readUnlock();
    });
    EXPECT_TRUE(reader.waitsForTheLock());
    const auto held = std::chrono::milliseconds(400);
    std::this_thread::sleep_for(held);
    lock.writeUnlock();
    reader.join();
    EXPECT_LT(waitCpu, 0.5 * std::chrono::duration<double>(held).count());
}

} // namespace
