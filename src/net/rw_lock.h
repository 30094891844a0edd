// The reader-writer lock of the download cache. Many readers or one writer;
// with prefer_writers a new reader also waits while a writer waits, so a
// stream of readers cannot starve a writer. The writing thread is recorded:
// it may take the shared lock as a no-op and take the exclusive lock again
// without nesting (its first writeUnlock releases). Waits poll the counters
// and give the processor away between polls; the lock is meant to be held
// only for a few whole-file reads or writes.
//
// A thread holding the shared lock must not ask for the exclusive lock: it
// would wait forever.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class RWLock
{
  public:
    explicit RWLock(bool preferWriters);
    virtual ~RWLock() = default;
    RWLock(const RWLock &) = delete;
    RWLock &operator=(const RWLock &) = delete;

    // Takes the shared lock; returns at once for the exclusive holder.
    void readLock();
    // Releases the shared lock; does nothing for the exclusive holder.
    void readUnlock();
    // Takes the exclusive lock; returns at once when this thread holds it.
    void writeLock();
    // Releases the exclusive lock. Throws std::runtime_error
    // "writeLock/Unlock mismatch" when this thread does not hold it, and
    // "RWLock internal error" when the lock is not held exclusively.
    void writeUnlock();

  private:
    const std::thread::id no_owner{};
    const bool prefer_writers;
    // Written by the thread that takes or gives up the exclusive lock; other
    // threads only compare it with their own id.
    std::atomic<std::thread::id> writer{no_owner};
    // 0 free, n > 0 shared by n readers, -1 held exclusively.
    std::atomic<int32_t> lock_count{0};
    std::atomic<int32_t> waiting_writers{0};
};

// Guards the download cache: entries are read under the shared lock, stored
// and swept under the exclusive lock. Writers are preferred.
extern RWLock cacheLock;

// Scoped holders of cacheLock-style locks. The destructors release the lock
// and let a misuse error of writeUnlock pass to the caller.
class ReadLockGuard
{
  public:
    explicit ReadLockGuard(RWLock &lock) : lock_(lock) { lock_.readLock(); }
    ~ReadLockGuard() { lock_.readUnlock(); }
    ReadLockGuard(const ReadLockGuard &) = delete;
    ReadLockGuard &operator=(const ReadLockGuard &) = delete;

  private:
    RWLock &lock_;
};

class WriteLockGuard
{
  public:
    explicit WriteLockGuard(RWLock &lock) : lock_(lock) { lock_.writeLock(); }
    ~WriteLockGuard() noexcept(false) { lock_.writeUnlock(); }
    WriteLockGuard(const WriteLockGuard &) = delete;
    WriteLockGuard &operator=(const WriteLockGuard &) = delete;

  private:
    RWLock &lock_;
};
