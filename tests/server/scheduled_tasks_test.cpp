// Scheduled script tasks in the running service: scripts run on their cron
// schedules in fresh contexts, failures are reported and leave the task
// scheduled, an endless script stops at its time-out, and requests are
// served meanwhile.
#include "common/file.h"
#include "support/http_exchange.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// The service binary's path comes from the build definition TW_SERVICE_EXECUTABLE.
const std::string serviceExecutable = TW_SERVICE_EXECUTABLE;

// Counts matches that do not overlap: searching resumes after each match, so "aa" occurs once in
// "aaa".
size_t countOf(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class ScheduledTasksTest : public testing::Test
{
  protected:
    // Starts the service on a free port with pref.ini of dir holding tasks.
    ServiceProcess &start(const std::string &tasks)
    {
        // pref.ini holds only a [tasks] section. Each task line is name, cron schedule, script and
        // an optional time-out, separated by backticks.
        fileWrite(dir.file("pref.ini"), "[tasks]\n" + tasks, true);
        // The port reaches the service through the PORT environment variable. versionStatus then
        // uses it to reach the running service.
        port = freeLoopbackPort();
        service = std::make_unique<ServiceProcess>(
            serviceExecutable, std::vector<std::string>{"-f", dir.file("pref.ini")},
            std::map<std::string, std::string>{{"PORT", std::to_string(port)}, {"API_MODE", ""}});
        // Waits up to 30000 ms for the startup line. EXPECT lets the test go on and report the
        // error output if the line never appears.
        EXPECT_TRUE(service->waitForOutput("Startup completed.", 30000)) << service->errorOutput();
        return *service;
    }

    long versionStatus() { return httpGet("http://127.0.0.1:" + std::to_string(port) + "/version").status; }

    TempDir dir;
    int port = 0;
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(ScheduledTasksTest, ScriptsRunEveryTwoSecondsInFreshContexts)
{
    // A global left by an earlier run would turn the mark to "stale".
    fileWrite(dir.file("writer.js"),
              "var mark = typeof seenBefore === 'undefined' ? 'fresh' : 'stale';\n"
              "var seenBefore = true;\n"
              "var f = std.open('ticks.txt', 'a'); f.puts(mark + '\\n'); f.close();\n",
              true);
    fileWrite(dir.file("bad.js"), "var f = std.open('ticks.txt', 'a'); f.puts('bad\\n'); f.close();\n", true);
    fileWrite(dir.file("thrower.js"), "throw new Error('thrown on purpose');\n", true);
    // writer and thrower run every two seconds, and missing names a script that does not exist.
    // bad's schedule has 13 in the month field, and the checks below require that it never writes
    // a line.
    ServiceProcess &running = start("task=writer`*/2 * * * * ?`writer.js`0\n"
                                    "task=missing`*/2 * * * * ?`missing.js\n"
                                    "task=bad`*/2 * * * 13 ?`bad.js\n"
                                    "task=thrower`*/2 * * * * ?`thrower.js`5\n");

    // Polls every 100 ms, at most 300 times (about 30 s), until writer has added three lines.
    for (int wait = 0; wait < 300 && countOf(fileGet(dir.file("ticks.txt")), "\n") < 3; ++wait)
        usleep(100 * 1000);
    EXPECT_EQ(versionStatus(), 200);
    // SIGTERM must end the service with status 0 within 10 s.
    running.sendSignal(SIGTERM);
    EXPECT_EQ(running.waitForExit(10000), 0);

    const std::string ticks = fileGet(dir.file("ticks.txt"));
    EXPECT_GE(countOf(ticks, "\n"), 3u);
    // Every line must read "fresh", so no run saw a global left by an earlier one and bad never
    // wrote "bad".
    EXPECT_EQ(countOf(ticks, "fresh\n"), countOf(ticks, "\n")) << ticks;
    const std::string log = running.errorOutput();
    // At least two failure reports each for missing and thrower show that a failing task stays
    // scheduled and runs again.
    EXPECT_GE(countOf(log, "[WARN] Script 'missing' run failed: file is empty or not exist!\n"), 2u) << log;
    EXPECT_GE(countOf(log, "Error: thrown on purpose\n"), 2u) << log;
}

TEST_F(ScheduledTasksTest, EndlessScriptStopsAtItsTimeoutWhileTheServiceServes)
{
    fileWrite(dir.file("spin.js"), "for (;;) {}\n", true);
    // The schedule fires every second, and the time-out is 2.
    ServiceProcess &running = start("task=spin`* * * * * ?`spin.js`2\n");

    ASSERT_TRUE(running.waitForOutput("[WARN] Script 'spin' has exceeded timeout 2, terminate now.\n", 30000))
        << running.errorOutput();
    // After the time-out warning, the script's interruption must show in the output within 10 s.
    EXPECT_TRUE(running.waitForOutput("interrupted\n", 10000)) << running.errorOutput();
    EXPECT_EQ(versionStatus(), 200) << "the workers serve while the main thread runs the script";
    running.sendSignal(SIGTERM);
    EXPECT_EQ(running.waitForExit(10000), 0) << "the stop is seen once the running script has been interrupted";
}

} // namespace
