// Reloads of the preference file rebuild the task list while the looper's
// thread ticks it and runs the tasks (run under ThreadSanitizer).
#include "common/file.h"
#include "config/preference_loader.h"
#include "config/settings.h"
#include "server/scheduled_tasks.h"
#include "support/published_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The looper thread polls the scheduler every 20 ms while the main thread reloads the preference
// file back to back for 2.5 seconds, so each rebuilt task list meets polls that are running.
TEST(ScheduledTasksTsanTest, ReloadsWhileTheLooperTicks)
{
    TempDir dir;
    ScopedWorkingDirectory inside(dir.path());
    // Each run of tick.js appends one line to ticks.txt, and both task lines name it, so a run of
    // either task leaves a trace.
    fileWrite("tick.js", "var f = std.open('ticks.txt', 'a'); f.puts('tick\\n'); f.close();\n", true);
    fileWrite(
        "pref.ini",
        "[advanced]\nlog_level=error\n[tasks]\ntask=tick`* * * * * ?`tick.js`5\ntask=other`*/2 * * * * ?`tick.js\n",
        true);
    DefaultSettingsAtEnd defaults;
    preferences = PreferenceSettings();
    preferences.pref_file = "pref.ini";
    setScheduleRefresher(refresh_schedule);
    loadPreferences();
    ASSERT_TRUE(currentPreferences()->tasks_active);

    std::atomic<bool> reloading{true};
    std::thread looper([&] {
        while (reloading) {
            pollScheduler();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < end)
        loadPreferences();
    reloading = false;
    looper.join();

    EXPECT_NE(fileGet("ticks.txt").find("tick\n"), std::string::npos);
    // The refresher is unset and the tasks are cleared so that later tests in this binary start
    // with no schedule.
    setScheduleRefresher(nullptr);
    cronScheduler.replaceTasks({}, 0);
}

} // namespace
