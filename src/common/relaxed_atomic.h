// A copyable atomic value for settings that one thread may change while
// others read them (a reload while requests run). Loads and stores are
// relaxed: readers need the value, not an ordering with other data.
#pragma once

#include <atomic>

template <typename T> class RelaxedAtomic
{
  public:
    constexpr RelaxedAtomic(T value = T()) : value_(value) {}
    RelaxedAtomic(const RelaxedAtomic &other) : value_(other.load()) {}
    RelaxedAtomic &operator=(const RelaxedAtomic &other)
    {
        store(other.load());
        return *this;
    }
    RelaxedAtomic &operator=(T value)
    {
        store(value);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T value) { value_.store(value, std::memory_order_relaxed); }

  private:
    std::atomic<T> value_;
};
