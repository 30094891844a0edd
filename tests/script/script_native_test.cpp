/*
 * Checks that newNativeFunction turns plain C++ functions into script callables. Arguments convert
 * by the engine's own rules, a JSContext* parameter is filled in by the wrapper rather than passed
 * by the script, and C++ exceptions become catchable InternalErrors. The fixture defines five such
 * wrappers as globals and then resets the call counter. That counter lets a test prove that a
 * failed argument conversion never entered the function.
 */
#include "script/script_native.h"

#include "prepared_script.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

// Counts entries into describe. The fixture resets it after setup, so each test starts at zero.
int calls = 0;

std::string describe(const std::string &text, bool flag, int32_t number)
{
    ++calls;
    return text + "|" + (flag ? "true" : "false") + "|" + std::to_string(number);
}

// The wrapper supplies the JSContext* itself, so the script passes only the suffix and
// contextName.length is 1.
std::string contextName(JSContext *context, const std::string &suffix)
{
    return (context != nullptr ? "context" : "none") + suffix;
}

int32_t throwsRuntimeError()
{
    throw std::runtime_error("native trouble");
}
int32_t throwsBadAlloc()
{
    throw std::bad_alloc();
}
int32_t throwsInteger()
{
    throw 7;
}

class ScriptNativeTest : public BareScriptTest
{
  protected:
    ScriptNativeTest()
    {
        const ScriptValue global(context.get(), JS_GetGlobalObject(context.get()));
        define(global, "describe", newNativeFunction<&describe>(context.get(), "describe"));
        define(global, "contextName", newNativeFunction<&contextName>(context.get(), "contextName"));
        define(global, "throwsRuntimeError", newNativeFunction<&throwsRuntimeError>(context.get(), "a"));
        define(global, "throwsBadAlloc", newNativeFunction<&throwsBadAlloc>(context.get(), "b"));
        define(global, "throwsInteger", newNativeFunction<&throwsInteger>(context.get(), "c"));
        calls = 0;
    }

    void define(const ScriptValue &global, const char *name, ScriptValue function)
    {
        defineScriptProperty(context.get(), global.get(), name, std::move(function));
    }
};

TEST_F(ScriptNativeTest, ArgumentsConvertLikeTheEngine)
{
    // Worked conversions: '12' becomes 12, 3.9 truncates to 3, and 4294967297 (2^32+1) wraps to 1.
    // '' and a missing argument are false, while {} is true. Extra arguments are dropped, and
    // length counts the three declared parameters.
    const struct
    {
        const char *call;
        const char *expected;
    } cases[] = {
        {"describe('a', 1, '12')", "a|true|12"},
        {"describe(5, '', 3.9)", "5|false|3"},
        {"describe(null, {}, 4294967297)", "null|true|1"},
        // Missing arguments arrive as undefined.
        {"describe()", "undefined|false|0"},
        {"describe('x', true, 1, 'extra')", "x|true|1"},
        {"describe.length", "3"},
        {"contextName('!')", "context!"},
        {"contextName.length", "1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(eval(c.call), c.expected) << c.call;
}

TEST_F(ScriptNativeTest, FailedConversionStopsTheCallBeforeItRuns)
{
    // A symbol's number conversion and a throwing toString both abort before the body runs, which
    // calls == 0 confirms.
    EXPECT_EQ(eval("describe('a', true, Symbol())"), "threw TypeError: cannot convert symbol to number");
    EXPECT_EQ(eval("describe({ toString() { throw new Error('no text') } })"), "threw Error: no text");
    EXPECT_EQ(calls, 0);
}

TEST_F(ScriptNativeTest, CppExceptionsBecomeScriptErrors)
{
    // A std::exception keeps its what() text, bad_alloc is reported as out of memory, and any
    // other thrown type gets a generic message.
    EXPECT_EQ(eval("throwsRuntimeError()"), "threw InternalError: native trouble");
    EXPECT_EQ(eval("throwsBadAlloc()"), "threw InternalError: out of memory");
    EXPECT_EQ(eval("throwsInteger()"), "threw InternalError: native code failed");
    // The script can catch them like its own errors.
    EXPECT_EQ(eval("try { throwsRuntimeError() } catch (e) { 'caught ' + e.message }"), "caught native trouble");
}

} // namespace
