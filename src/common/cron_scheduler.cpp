/*
 * Keeps a vector of parsed tasks, each with its next run second, guarded by one mutex.
 * replaceTasks parses and schedules a new list, and tick collects the due entries under the lock
 * and moves each past now. Tick then runs the collected work after unlocking, so a task may itself
 * call replaceTasks. Both paths end in settleOrder, which keeps entries_ sorted by next run, and
 * tick's early stop relies on that order.
 */
#include "common/cron_scheduler.h"

#include "common/log.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// The exception is logged and swallowed, so one failing task neither stops the rest of the batch
// nor escapes tick.
void runCaught(const std::string &name, const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &error) {
        logMessage(0, "Scheduled task '" + name + "' failed: " + error.what(), LOG_LEVEL_ERROR);
    } catch (...) {
        logMessage(0, "Scheduled task '" + name + "' failed: unknown error", LOG_LEVEL_ERROR);
    }
}

} // namespace

size_t CronScheduler::replaceTasks(std::vector<CronTask> tasks, int64_t now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second the scheduler has ticked through is done: a rebuilt list
    // must not run its tasks again within it.
    const int64_t from = lastTick_ ? std::max(now, *lastTick_ + 1) : now;
    std::vector<Entry> entries;
    for (CronTask &task : tasks) {
        const std::optional<CronExpression> expression = parseCronExpression(task.expression);
        if (!expression)
            continue;
        const std::optional<int64_t> next = nextCronTime(*expression, from);
        if (!next)
            continue;
        // Holding the work through a shared_ptr lets tick copy it out and run it after unlocking,
        // even if a replace drops the entry meanwhile.
        entries.push_back(Entry{std::move(task.name), *expression, *next,
                                std::make_shared<const std::function<void()>>(std::move(task.work))});
    }
    const size_t taken = entries.size();
    entries_ = std::move(entries);
    settleOrder();
    return taken;
}

size_t CronScheduler::tick(int64_t now)
{
    std::vector<std::pair<std::string, std::shared_ptr<const std::function<void()>>>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With the previous tick at 1000, a tick at 1000 + 10801 recomputes from now, so the runs
        // in between are skipped; a task due exactly at now still runs below.
        if (lastTick_ && (now < *lastTick_ || now - *lastTick_ > maxForwardJump))
            rescheduleAll(now);
        lastTick_ = now;
        for (Entry &entry : entries_) {
            // Entries are sorted by next, so the first future entry ends the scan.
            if (entry.next > now)
                break;
            due.emplace_back(entry.name, entry.work);
            // Searching from now + 1 keeps a task from firing twice in one second; -1 marks that
            // there is no further run.
            entry.next = nextCronTime(entry.expression, now + 1).value_or(-1);
        }
        settleOrder();
    }
    for (const auto &[name, work] : due)
        runCaught(name, *work);
    return due.size();
}

void CronScheduler::rescheduleAll(int64_t now)
{
    for (Entry &entry : entries_)
        entry.next = nextCronTime(entry.expression, now).value_or(-1);
    settleOrder();
}

void CronScheduler::settleOrder()
{
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry &e) { return e.next < 0; }),
                   entries_.end());
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) { return a.next < b.next; });
}
