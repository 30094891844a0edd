#include "script/script_budget.h"

#include "prepared_script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ScriptBudget, EndlessLoopStopsWhenTheTimeIsSpentAndLaterScriptsStopAtOnce)
{
    ScriptBudget budget(200ms);
    ScriptRuntime runtime;
    budget.limit(runtime);
    ScriptContext context(runtime);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(evalAsText(context, "while (true) {}"), "threw InternalError: interrupted");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_GE(budget.used(), 200ms);
    // The budget is shared by every later script of the request.
    EXPECT_EQ(evalAsText(context, "let n = 0; for (let i = 0; i < 1e7; ++i) n += i; String(n)"),
              "threw InternalError: interrupted");
}

TEST(ScriptBudget, ShortScriptsAndPausesBetweenThemDrawLittle)
{
    ScriptBudget budget(300ms);
    ScriptRuntime runtime;
    budget.limit(runtime);
    ScriptContext context(runtime);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(evalAsText(context, "var s = 0; for (var j = 0; j < 30000; ++j) s += j; String(s)"), "449985000");
        std::this_thread::sleep_for(60ms);
    }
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
