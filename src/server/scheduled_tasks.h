// Scheduled script tasks: the configured ScheduledTasks as tasks of the
// process-wide cron scheduler, run by the main thread's looper, each in a
// script runtime and context of its own under its time limit.
#pragma once

#include "common/cron_scheduler.h"
#include "config/settings.h"

#include <cstdint>
#include <string>

// The service's one scheduler; empty until refresh_schedule first runs.
extern CronScheduler cronScheduler;

// Replaces the scheduler's tasks with the `tasks` of the record in force,
// each holding its own copy of the ScheduledTask; a task whose expression
// does not parse or has no next run is left out silently. The preference
// loader calls it after each read that listed tasks. Safe to call from any
// thread while the looper ticks.
void refresh_schedule();

// Runs, on the calling thread, every task whose time has come by the local
// clock. Safe to call while another thread runs refresh_schedule.
void tickScheduler();

// The looper's callback: tickScheduler when the record in force has
// tasks_active set, else nothing.
void pollScheduler();

// What the interrupt handler of one run needs.
struct ScriptTimeLimit
{
    std::string name;
    // Wall-clock Unix seconds when the run started.
    int64_t start = 0;
    // Seconds; 0 for no limit.
    int64_t timeout = 0;
};

// 1 once timeout whole seconds have passed since start (logging "Script
// '<name>' has exceeded timeout <timeout>, terminate now." as a warning
// each time it answers so), else 0; always 0 for a timeout of 0.
int checkScriptTimeout(const ScriptTimeLimit &limit);

// Runs task's script once: fetched with fetchFileSync (a local file inside
// the working directory, or a link through proxy_config, cached for
// cache_config seconds), evaluated as a global script in a fresh runtime
// and context, with its pending jobs run afterwards, all under the task's
// timeout when it is above 0. An empty or missing script logs "Script
// '<name>' run failed: file is empty or not exist!" as a warning; a script
// error or an interruption goes to the error stream after the pending jobs
// ran. Throws std::runtime_error when no runtime or context can be made.
void runScheduledScript(const ScheduledTask &task);
