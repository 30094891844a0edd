// The cron scheduler on a clock the test moves: which tasks run at a tick,
// in which order, how often, across clock jumps, and when a task throws or
// replaces the list itself.
#include "common/cron_scheduler.h"
#include "support/capture_stderr.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// 2026-12-13 10:00:00 in local seconds.
const int64_t start = 1797156000;

class CronSchedulerTest : public testing::Test
{
  protected:
    // Builds a task whose action appends its name and a space to runs, so the text after a tick
    // lists the tasks in the order they ran.
    CronTask recording(const std::string &name, const std::string &expression)
    {
        return CronTask{name, expression, [this, name] { runs += name + " "; }};
    }

    CronScheduler scheduler;
    std::string runs;
};

TEST_F(CronSchedulerTest, RunsDueTasksOnceInTheOrderOfTheirTimes)
{
    EXPECT_EQ(scheduler.replaceTasks({recording("two", "*/2 * * * * ?"), recording("three", "*/3 * * * * ?"),
                                      recording("bad", "*/2 * * *"), recording("never", "0 0 0 30 2 ?")},
                                     start),
              2u);
    // After the tick at +6 the next runs are at +8 and +9. The late tick at +100 runs each task
    // once, in that order, and both are then rescheduled from +100, so +102 matches both again.
    const std::pair<int64_t, std::string> ticks[] = {{0, "two three "},
                                                     {0, ""},
                                                     {1, ""},
                                                     {2, "two "},
                                                     {3, "three "},
                                                     {6, "two three "},
                                                     // A late tick runs each due task once, not once per missed time.
                                                     {100, "two three "},
                                                     {100, ""},
                                                     {102, "two three "}};
    for (const auto &[offset, expected] : ticks) {
        runs.clear();
        scheduler.tick(start + offset);
        EXPECT_EQ(runs, expected) << "at +" << offset;
    }
}

TEST_F(CronSchedulerTest, RebuildWithinATickedSecondDoesNotRunTasksAgain)
{
    scheduler.replaceTasks({recording("each", "* * * * * ?")}, start);
    EXPECT_EQ(scheduler.tick(start), 1u);
    // Replacing the list within a second that has already ticked keeps both the old and the new
    // task from running in that second; both run at the next second.
    scheduler.replaceTasks({recording("each", "* * * * * ?"), recording("new", "* * * * * ?")}, start);
    EXPECT_EQ(scheduler.tick(start), 0u);
    EXPECT_EQ(scheduler.tick(start + 1), 2u);
}

TEST_F(CronSchedulerTest, ClockGoingBackRecomputesTheRuns)
{
    scheduler.replaceTasks({recording("noon", "0 0 12 * * ?")}, start);
    EXPECT_EQ(scheduler.tick(start), 0u);
    EXPECT_EQ(scheduler.tick(start + 7200), 1u);
    // Stepping back to one second before noon re-arms the noon run, so reaching noon again runs
    // the task a second time.
    EXPECT_EQ(scheduler.tick(start + 7199), 0u);
    EXPECT_EQ(scheduler.tick(start + 7200), 1u);
}

TEST_F(CronSchedulerTest, LongForwardJumpDropsMissedRunsAndShortOneRunsThem)
{
    scheduler.replaceTasks({recording("noon", "0 0 12 * * ?")}, start);
    scheduler.tick(start);
    // A three-hour step from 10:00 passes noon and still runs the task. The five-hour jump below,
    // from 08:00 to 13:00, runs nothing and waits for the next day's noon at +26 hours.
    EXPECT_EQ(scheduler.tick(start + 3 * 3600), 1u);

    CronScheduler jumping;
    jumping.replaceTasks({recording("noon", "0 0 12 * * ?")}, start - 2 * 3600);
    jumping.tick(start - 2 * 3600);
    EXPECT_EQ(jumping.tick(start + 3 * 3600), 0u);
    EXPECT_EQ(jumping.tick(start + 26 * 3600), 1u);
}

TEST_F(CronSchedulerTest, ThrowingTaskIsLoggedAndStaysScheduled)
{
    scheduler.replaceTasks({CronTask{"boom", "* * * * * ?", [] { throw std::runtime_error("broken"); }},
                            CronTask{"odd", "* * * * * ?", [] { throw 42; }}, recording("after", "* * * * * ?")},
                           start);
    // Each throwing task is logged on stderr with its name and message, and a non-standard
    // exception is logged as unknown error. The later task still runs on both ticks.
    CaptureStderr captured;
    scheduler.tick(start);
    scheduler.tick(start + 1);
    const std::string log = captured.text();
    EXPECT_NE(log.find("Scheduled task 'boom' failed: broken"), std::string::npos) << log;
    EXPECT_NE(log.find("Scheduled task 'odd' failed: unknown error"), std::string::npos) << log;
    EXPECT_EQ(runs, "after after ");
}

TEST_F(CronSchedulerTest, TaskMayReplaceTheListItRunsFrom)
{
    // The first task empties the list while a tick is running. That tick still runs the second
    // task of the list it started with and counts both tasks, and the next tick finds nothing to
    // run.
    scheduler.replaceTasks({CronTask{"clear", "* * * * * ?", [this] { scheduler.replaceTasks({}, start); }},
                            recording("second", "* * * * * ?")},
                           start);
    EXPECT_EQ(scheduler.tick(start), 2u);
    EXPECT_EQ(runs, "second ");
    EXPECT_EQ(scheduler.tick(start + 1), 0u);
}

} // namespace
