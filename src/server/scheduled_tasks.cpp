/*
 * Builds cron tasks from the preference snapshot and runs each task's script. refresh_schedule
 * wraps each configured task in a closure that holds a copy of it, so a later preference reload
 * does not change a task already scheduled. pollScheduler lets the scheduler tick only while
 * tasks_active is set. runScheduledScript fetches the script and installs a wall-clock interrupt
 * handler when a timeout is set. It then evaluates the script, finishes the context, and only
 * after that reports any error it caught.
 */
#include "server/scheduled_tasks.h"

#include "common/log.h"
#include "common/url.h"
#include "net/file_fetch.h"
#include "nodes/script_use.h"
#include "script/script_host.h"

#include <ctime>
#include <optional>
#include <vector>

CronScheduler cronScheduler;

void refresh_schedule()
{
    const PreferenceSnapshot settings = currentPreferences();
    std::vector<CronTask> tasks;
    for (const ScheduledTask &task : settings->tasks)
        tasks.push_back(CronTask{task.name, task.cronexp, [task] { runScheduledScript(task); }});
    cronScheduler.replaceTasks(std::move(tasks), localClockNow());
}

void tickScheduler()
{
    cronScheduler.tick(localClockNow());
}

void pollScheduler()
{
    if (currentPreferences()->tasks_active)
        tickScheduler();
}

int checkScriptTimeout(const ScriptTimeLimit &limit)
{
    if (limit.timeout == 0)
        return 0;
    // With start 1000 and timeout 30, this returns 0 until the clock reaches 1030 and 1 on every
    // call from then on, so an interrupted run keeps being stopped.
    if (static_cast<int64_t>(std::time(nullptr)) < limit.start + limit.timeout)
        return 0;
    logMessage(0,
               "Script '" + limit.name + "' has exceeded timeout " + std::to_string(limit.timeout) + ", terminate now.",
               LOG_LEVEL_WARNING);
    return 1;
}

void runScheduledScript(const ScheduledTask &task)
{
    ScriptPair pair = makeScriptPair();
    const PreferenceSnapshot settings = currentPreferences();
    const std::string text =
        fetchFileSync(task.path, resolveProxySetting(settings->proxy_config), settings->cache_config);
    if (text.empty()) {
        logMessage(0, "Script '" + task.name + "' run failed: file is empty or not exist!", LOG_LEVEL_WARNING);
        // The context is finished even when nothing was evaluated, the same as on the normal path.
        finishScriptContext(*pair.context);
        return;
    }
    if (task.timeout > 0) {
        const ScriptTimeLimit limit{task.name, static_cast<int64_t>(std::time(nullptr)), task.timeout};
        // The handler captures the limit by value, so it does not depend on task outliving this
        // call.
        pair.runtime->setInterruptHandler([limit] { return checkScriptTimeout(limit) == 1; });
    }
    // The error waits outside the context while the pending jobs run, so
    // that they start without an exception pending.
    std::optional<ScriptValue> error;
    try {
        evaluateScript(*pair.context, text, "<eval>", ScriptSourceKind::Global);
    } catch (const ScriptException &) {
        JSContext *context = pair.context->get();
        error.emplace(context, JS_GetException(context));
    }
    finishScriptContext(*pair.context);
    if (error) {
        // The saved exception is thrown back into the context so that reportScriptError finds it
        // pending there.
        JS_Throw(pair.context->get(), error->release());
        reportScriptError(*pair.context);
    }
}
