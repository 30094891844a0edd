// Runtimes and contexts for the script tests, with a shorthand that evaluates
// global code and gives its value as text, or "threw " and the error's text
// when it throws.
#pragma once

#include "script/script_conversion.h"
#include "script/script_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

inline std::string evalAsText(ScriptContext &context, const std::string &source)
{
    JSContext *ctx = context.get();
    try {
        const ScriptValue value = evaluateScript(context, source, "<test>", ScriptSourceKind::Global);
        return fromScript<std::string>(ctx, value.get());
    } catch (const ScriptException &) {
        const ScriptValue error(ctx, JS_GetException(ctx));
        return "threw " + fromScript<std::string>(ctx, error.get());
    }
}

// A runtime and context as they come, without the host's preparation.
class BareScriptTest : public testing::Test
{
  protected:
    BareScriptTest() : context(runtime) {}

    std::string eval(const std::string &source) { return evalAsText(context, source); }

    // The context goes before its runtime.
    ScriptRuntime runtime;
    ScriptContext context;
};

// A runtime and context prepared by the host.
class PreparedScript
{
  public:
    PreparedScript() : runtime(std::make_unique<ScriptRuntime>())
    {
        prepareScriptRuntime(*runtime);
        context = std::make_unique<ScriptContext>(*runtime);
        EXPECT_EQ(prepareScriptContext(*context), 0);
    }

    std::string eval(const std::string &source) { return evalAsText(*context, source); }

    // The context goes before its runtime.
    std::unique_ptr<ScriptRuntime> runtime;
    std::unique_ptr<ScriptContext> context;
};
