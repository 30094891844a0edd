/*
 * Implements the lock over one atomic counter. Readers raise it by compare-and-swap from any
 * non-negative value. A writer swaps it from 0 to -1 and records its thread id, and each release
 * puts the count back. A waiting writer raises waiting_writers first, which holds back new readers
 * when writers are preferred.
 */
#include "net/rw_lock.h"

#include <chrono>
#include <stdexcept>

RWLock cacheLock(true);

namespace {

// Between polls: yield a few times, then sleep briefly, so that waiting
// threads on a small machine leave the processor to the holder.
class Backoff
{
  public:
    void pause()
    {
        if (rounds_ < yieldRounds) {
            ++rounds_;
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

  private:
    static constexpr int yieldRounds = 16;
    int rounds_ = 0;
};

} // namespace

RWLock::RWLock(bool preferWriters) : prefer_writers(preferWriters) {}

void RWLock::readLock()
{
    if (writer.load() == std::this_thread::get_id())
        return;
    Backoff backoff;
    for (;;) {
        int32_t count = lock_count.load();
        if (count == -1 || (prefer_writers && waiting_writers.load() != 0)) {
            backoff.pause();
            continue;
        }
        // A weak exchange may fail spuriously or because another reader moved the count; the loop
        // then reloads and retries.
        if (lock_count.compare_exchange_weak(count, count + 1))
            return;
    }
}

void RWLock::readUnlock()
{
    if (writer.load() != std::this_thread::get_id())
        --lock_count;
}

void RWLock::writeLock()
{
    const std::thread::id self = std::this_thread::get_id();
    if (writer.load() == self)
        return;
    ++waiting_writers;
    Backoff backoff;
    for (;;) {
        // Reset each round, because a failed exchange overwrites expected with the current count.
        int32_t expected = 0;
        if (lock_count.compare_exchange_weak(expected, -1))
            break;
        backoff.pause();
    }
    --waiting_writers;
    writer.store(self);
}

void RWLock::writeUnlock()
{
    if (writer.load() != std::this_thread::get_id())
        throw std::runtime_error("writeLock/Unlock mismatch");
    if (lock_count.load() != -1)
        throw std::runtime_error("RWLock internal error");
    writer.store(no_owner);
    lock_count.exchange(0);
}
