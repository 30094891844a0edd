// The bounds of one request's script work, so that no script a request runs
// can hold a worker or its memory for ever: every runtime the request uses
// gets a memory limit, and together their scripts get one time budget.
// Past either, the running script fails with an engine error (out of memory,
// or the uncatchable "interrupted"), which its step reports like any other
// script failure; once the time is used up every later script of the
// request stops at its first check.
#pragma once

#include "script/script_engine.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>

// One request's budget. It belongs to the request's thread and must outlive
// every runtime it limits.
class ScriptBudget
{
  public:
    static constexpr std::chrono::milliseconds requestTime{10000};
    static constexpr size_t requestMemory = size_t(256) << 20;
    // Where the budget reads the time: the steady clock, or one a test moves.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ScriptBudget(std::chrono::milliseconds time = requestTime, size_t memoryBytes = requestMemory,
                          Clock clock = std::chrono::steady_clock::now)
        : total_(time), memory_(memoryBytes), clock_(std::move(clock))
    {
    }
    ScriptBudget(const ScriptBudget &) = delete;
    ScriptBudget &operator=(const ScriptBudget &) = delete;

    // Sets the runtime's memory limit and makes its scripts draw on this
    // budget's time.
    void limit(ScriptRuntime &runtime);

    // The script time drawn so far.
    std::chrono::steady_clock::duration used() const { return used_; }

  private:
    // The engine's periodic check while a script runs: adds the time since
    // the previous check and answers whether the budget is spent. A pause
    // longer than maxPause lies between two script steps (the request was
    // downloading or writing) and counts as maxPause.
    bool charge();

    static constexpr std::chrono::milliseconds maxPause{10};

    std::chrono::steady_clock::duration total_;
    size_t memory_;
    Clock clock_;
    std::chrono::steady_clock::duration used_{};
    std::chrono::steady_clock::time_point lastCheck_{};
};
