#include "script/script_budget.h"

#include "prepared_script.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A clock the test moves, so that what the budget draws does not depend on
// how fast the machine runs the scripts: every reading (one per engine check
// while a script runs) advances it by step, standing for the script's own
// work, and pause() stands for time the request spends between scripts.
class TestClock
{
  public:
    explicit TestClock(std::chrono::microseconds step) : step_(step) {}

    ScriptBudget::Clock reader()
    {
        return [this] {
            ++readings_;
            now_ += step_;
            return now_;
        };
    }
    void pause(std::chrono::milliseconds length) { now_ += length; }
    int readings() const { return readings_; }
    std::chrono::steady_clock::duration elapsed() const { return now_ - start_; }

  private:
    // Not the clock's zero, which the budget takes for "not checked yet".
    const std::chrono::steady_clock::time_point start_{std::chrono::hours(1)};
    std::chrono::steady_clock::time_point now_ = start_;
    std::chrono::microseconds step_;
    int readings_ = 0;
};

TEST(ScriptBudget, EndlessLoopStopsWhenTheTimeIsSpentAndLaterScriptsStopAtOnce)
{
    TestClock clock(1ms);
    ScriptBudget budget(200ms, ScriptBudget::requestMemory, clock.reader());
    ScriptRuntime runtime;
    budget.limit(runtime);
    ScriptContext context(runtime);
    EXPECT_EQ(evalAsText(context, "while (true) {}"), "threw InternalError: interrupted");
    EXPECT_GE(budget.used(), 200ms);
    EXPECT_LE(budget.used(), 201ms) << "the check that spends the budget stops the script";
    // The budget is shared by every later script of the request.
    const int readings = clock.readings();
    EXPECT_EQ(evalAsText(context, "let n = 0; for (let i = 0; i < 1e7; ++i) n += i; String(n)"),
              "threw InternalError: interrupted");
    EXPECT_EQ(clock.readings(), readings + 1) << "the later script stops at its first check";
}

// The budget runs on the steady clock unless told otherwise.
TEST(ScriptBudget, EndlessLoopStopsOnTheSteadyClock)
{
    ScriptBudget budget(200ms);
    ScriptRuntime runtime;
    budget.limit(runtime);
    ScriptContext context(runtime);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(evalAsText(context, "while (true) {}"), "threw InternalError: interrupted");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_GE(budget.used(), 200ms);
}

TEST(ScriptBudget, ShortScriptsAndPausesBetweenThemDrawLittle)
{
    TestClock clock(100us);
    ScriptBudget budget(300ms, ScriptBudget::requestMemory, clock.reader());
    ScriptRuntime runtime;
    budget.limit(runtime);
    ScriptContext context(runtime);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(evalAsText(context, "var s = 0; for (var j = 0; j < 30000; ++j) s += j; String(s)"), "449985000");
        clock.pause(60ms);
    }
    EXPECT_GT(clock.readings(), 10) << "every script was checked";
    EXPECT_GE(clock.elapsed(), 600ms);
    EXPECT_LT(budget.used(), 300ms);
}

TEST(ScriptBudget, MemoryBeyondTheLimitFailsTheScript)
{
    ScriptBudget budget(10000ms, size_t(16) << 20);
    ScriptRuntime runtime;
    budget.limit(runtime);
    ScriptContext context(runtime);
    EXPECT_EQ(evalAsText(context, "let a = []; while (true) a.push('x'.repeat(1 << 16) + a.length);"),
              "threw InternalError: out of memory");
    EXPECT_EQ(evalAsText(context, "a = null; 'fine'"), "fine");
}

} // namespace
