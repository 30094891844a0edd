/*
 * Tests the engine layer: ScriptRuntime, ScriptContext, evaluateScript, ScriptValue handles,
 * native modules and the interrupt handler. A runtime is made first and each context is built from
 * it. evaluateScript returns the completion value of global code as a ScriptValue, or throws
 * ScriptException and leaves the engine's error pending; pendingErrorText takes that error and
 * turns it into text. A module source is registered under the name passed to evaluateScript, so
 * later modules can import it.
 */
#include "script/script_conversion.h"
#include "script/script_engine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Taking the exception clears it from the context, and the ScriptValue frees it once it is
// converted to text.
std::string pendingErrorText(JSContext *context)
{
    const ScriptValue error(context, JS_GetException(context));
    return fromScript<std::string>(context, error.get());
}

TEST(ScriptEngineTest, GlobalCodeGivesItsCompletionValue)
{
    ScriptRuntime runtime;
    ScriptContext context(runtime);
    // Global code yields the value of its last expression, here 20 * 2 + 2.
    const ScriptValue value = evaluateScript(context, "var a = 20; a * 2 + 2", "<t>", ScriptSourceKind::Global);
    EXPECT_EQ(fromScript<int32_t>(context.get(), value.get()), 42);
    // Later code sees the globals of earlier code.
    const ScriptValue again = evaluateScript(context, "a", "<t>", ScriptSourceKind::Global);
    EXPECT_EQ(fromScript<int32_t>(context.get(), again.get()), 20);
}

TEST(ScriptEngineTest, ContextThatCannotBeCreatedIsAStandardError)
{
    ScriptRuntime runtime;
    // No allocation fits under a one-byte limit.
    JS_SetMemoryLimit(runtime.get(), 1);
    try {
        ScriptContext context(runtime);
        ADD_FAILURE() << "a context was created";
    } catch (const std::runtime_error &error) {
        // Context creation reports failure as a std::runtime_error with this fixed text, not as a
        // ScriptException.
        EXPECT_STREQ(error.what(), "qjs: Cannot create context");
    }
}

TEST(ScriptEngineTest, ModulesAreImportableByTheirName)
{
    ScriptRuntime runtime;
    ScriptContext context(runtime);
    // The name given to evaluateScript is also the specifier that later imports use.
    evaluateScript(context, "export const answer = 42;", "<answers>", ScriptSourceKind::Module);
    evaluateScript(context, "import { answer } from '<answers>'; globalThis.seen = answer;", "<user>",
                   ScriptSourceKind::Module);
    const ScriptValue seen = evaluateScript(context, "seen", "<t>", ScriptSourceKind::Global);
    EXPECT_EQ(fromScript<int32_t>(context.get(), seen.get()), 42);
}

TEST(ScriptEngineTest, ThrownErrorStaysPendingForTheCaller)
{
    ScriptRuntime runtime;
    ScriptContext context(runtime);
    const char *sources[] = {"throw new TypeError('broken')", "let x = ;", "undefinedName"};
    const char *expected[] = {"TypeError: broken", "SyntaxError: unexpected token in expression: ';'",
                              "ReferenceError: 'undefinedName' is not defined"};
    // A thrown value, a parse error and an unknown name all surface the same way: a
    // ScriptException naming the context, with the error left pending.
    for (size_t i = 0; i < 3; ++i) {
        try {
            evaluateScript(context, sources[i], "<t>", ScriptSourceKind::Global);
            ADD_FAILURE() << sources[i] << " did not throw";
        } catch (const ScriptException &exception) {
            EXPECT_EQ(exception.context(), context.get());
            EXPECT_EQ(pendingErrorText(context.get()), expected[i]);
        }
    }
    try {
        // Module code that throws during evaluation is reported like global code.
        evaluateScript(context, "export default 1; throw new Error('in module')", "<m>", ScriptSourceKind::Module);
        ADD_FAILURE() << "the module did not throw";
    } catch (const ScriptException &) {
        EXPECT_EQ(pendingErrorText(context.get()), "Error: in module");
    }
}

TEST(ScriptEngineTest, ValueHandlesKeepOneReferenceEach)
{
    // The runtime checks on destruction that no value is left over, so an
    // unbalanced handle would abort here.
    ScriptRuntime runtime;
    ScriptContext context(runtime);
    ScriptValue object = evaluateScript(context, "({ n: 1 })", "<t>", ScriptSourceKind::Global);
    // Copying adds a reference, moving leaves the source with no context, and copy assignment
    // replaces the held value; every count must balance by destruction.
    ScriptValue copy = object;
    ScriptValue moved = std::move(object);
    EXPECT_EQ(moved.context(), context.get());
    EXPECT_EQ(object.context(), nullptr);
    copy = moved;
    ScriptValue released(context.get(), JS_DupValue(context.get(), copy.get()));
    // release hands the duplicated reference back to the caller, who frees it here, and copy stays
    // valid.
    JS_FreeValue(context.get(), released.release());
    EXPECT_TRUE(JS_IsObject(copy.get()));
}

TEST(ScriptEngineTest, NativeModuleHandsOutItsExportsInOrder)
{
    ScriptRuntime runtime;
    ScriptContext context(runtime);
    ScriptModule &module = context.addModule("numbers");
    EXPECT_EQ(module.name(), "numbers");
    // Exports are added before any script imports the module.
    module.addExport("one", toScript(context.get(), int32_t{1}));
    module.addExport("two", toScript(context.get(), std::string("two")));
    evaluateScript(context,
                   "import * as n from 'numbers'; globalThis.seen = Object.keys(n).join() + ':' + n.one + n.two;",
                   "<user>", ScriptSourceKind::Module);
    const ScriptValue seen = evaluateScript(context, "seen", "<t>", ScriptSourceKind::Global);
    // A module namespace lists its names sorted.
    EXPECT_EQ(fromScript<std::string>(context.get(), seen.get()), "one,two:1two");
}

TEST(ScriptEngineTest, InterruptHandlerStopsAnEndlessLoop)
{
    ScriptRuntime runtime;
    ScriptContext context(runtime);
    int polls = 0;
    // The handler is polled while code runs and stops it once it returns true, here on the fourth
    // poll.
    runtime.setInterruptHandler([&polls] { return ++polls > 3; });
    // The interruption cannot be caught by the script itself.
    EXPECT_THROW(
        evaluateScript(context, "for (;;) { try { for (;;) {} } catch (e) {} }", "<t>", ScriptSourceKind::Global),
        ScriptException);
    EXPECT_EQ(pendingErrorText(context.get()), "InternalError: interrupted");
    EXPECT_GT(polls, 3);

    // An empty handler turns polling off, so the long loop completes; the sum of 0 to 99999 is
    // 4999950000, past the int32 range, so it is read as a string.
    runtime.setInterruptHandler({});
    const ScriptValue sum = evaluateScript(context, "let s = 0; for (let i = 0; i < 100000; i++) s += i; s", "<t>",
                                           ScriptSourceKind::Global);
    EXPECT_EQ(fromScript<std::string>(context.get(), sum.get()), "4999950000");
}

TEST(ScriptEngineTest, InterruptHandlerThatThrowsInterrupts)
{
    ScriptRuntime runtime;
    ScriptContext context(runtime);
    // A C++ exception from the handler does not escape the evaluation; it counts as a request to
    // stop.
    runtime.setInterruptHandler([]() -> bool { throw std::runtime_error("clock broken"); });
    EXPECT_THROW(evaluateScript(context, "for (;;) {}", "<t>", ScriptSourceKind::Global), ScriptException);
    EXPECT_EQ(pendingErrorText(context.get()), "InternalError: interrupted");
}

TEST(ScriptEngineTest, EndlessRecursionEndsInAStackError)
{
    ScriptRuntime runtime;
    ScriptContext context(runtime);
    // Deep recursion is stopped by the engine's stack limit and reported as a pending
    // InternalError.
    EXPECT_THROW(evaluateScript(context, "function down(n) { return down(n + 1) + 1; } down(0)", "<t>",
                                ScriptSourceKind::Global),
                 ScriptException);
    EXPECT_EQ(pendingErrorText(context.get()), "InternalError: stack overflow");
}

} // namespace
