// A list of named tasks with cron expressions (cron_expression.h), each
// run by the thread that ticks the scheduler once its time has come. Times
// are local seconds (localClockNow).
//
// Safe for concurrent use: the list is guarded by a mutex, and a tick runs
// the due tasks after releasing it, so the list may be replaced while a
// task runs; the running task finishes and the replaced list takes over.
#pragma once

#include "common/cron_expression.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One task to schedule: several may share a name.
struct CronTask
{
    std::string name;
    std::string expression;
    std::function<void()> work;
};

class CronScheduler
{
  public:
    // Clock moves forward by more than this between two ticks are taken
    // for a clock change, not for a late tick: the missed runs are dropped.
    static constexpr int64_t maxForwardJump = 3 * 3600;

    // Replaces the whole list with tasks, in their order, each with its
    // first run at or after now, and after the last tick's second (whose
    // due tasks have run), so a rebuild never runs a task twice in one
    // second. A task whose expression does not parse, or
    // that has no next run, is left out without a message. Returns how
    // many were taken.
    size_t replaceTasks(std::vector<CronTask> tasks, int64_t now);

    // Runs, one after the other on the calling thread and in the order of
    // their run times, every task whose run time is at or before now, once,
    // and gives each its next run after now (a task without one is
    // dropped). When now is earlier than the previous tick, or later by
    // more than maxForwardJump, every task's next run is first computed
    // afresh from now. A task's exception is caught and logged at the error
    // level ("Scheduled task '<name>' failed: <reason>"); the task stays.
    // Returns the number of tasks run.
    size_t tick(int64_t now);

  private:
    struct Entry
    {
        std::string name;
        CronExpression expression;
        int64_t next;
        std::shared_ptr<const std::function<void()>> work;
    };

    // REQUIRES: mutex_ held. Computes every entry's next run from now.
    void rescheduleAll(int64_t now);
    // REQUIRES: mutex_ held. Drops the entries without a next run (-1) and
    // orders the rest by run time, stable.
    void settleOrder();

    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::optional<int64_t> lastTick_;
};
