/*
 * Tests that one ScriptBudget bounds every context made for a request. An endless loop in the
 * shared pair and another in a clean single-use context must each end with "interrupted".
 */
#include "nodes/script_use.h"

#include "script/script_conversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

std::string evalText(ScriptContext &context, const std::string &source)
{
    // Returns the result as text, or "threw " plus the pending exception's text, so either outcome
    // can be compared as one string.
    try {
        const ScriptValue value = evaluateScript(context, source, "<test>", ScriptSourceKind::Global);
        return fromScript<std::string>(context.get(), value.get());
    } catch (const ScriptException &) {
        const ScriptValue error(context.get(), JS_GetException(context.get()));
        return "threw " + fromScript<std::string>(context.get(), error.get());
    }
}

// Every pair a request makes draws on the request's one budget: the shared
// pair and the pairs of single uses alike.
TEST(ScriptUse, PairsOfARequestShareItsBudget)
{
    ScriptBudget budget(200ms);
    ScriptPair shared = makeScriptPair(&budget);
    EXPECT_EQ(evalText(*shared.context, "while (true) {}"), "threw InternalError: interrupted");

    RequestScripts scripts;
    scripts.clean_context = true;
    scripts.budget = &budget;
    ScriptUse use(scripts);
    ASSERT_NE(use.context(), nullptr);
    EXPECT_EQ(evalText(*use.context(), "for (;;) {}"), "threw InternalError: interrupted");
}

} // namespace
