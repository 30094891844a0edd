// A script value held as a C++ callable of a fixed shape, e.g.
//   ScriptFunction<std::string(const Proxy &)> rename(context, value);
//   std::string name = rename(node);
// A call converts the arguments with ScriptConversion, calls the value with
// `this` undefined, drops the argument values, and converts the result; the
// values are dropped on the failure path too. A value that is not a function
// fails when it is called (TypeError). Every failure throws ScriptException
// with the error pending in the context.
//
// The callable holds its own reference to the value and to the context and
// drops both on destruction. REQUIRES: it is destroyed before the context's
// runtime, and used only on the context's thread.
#pragma once

#include "script/script_conversion.h"

#include <array>
#include <cstddef>

template <typename Signature> class ScriptFunction;

template <typename Result, typename... Args> class ScriptFunction<Result(Args...)>
{
  public:
    ScriptFunction(ScriptContext &context, ScriptValue function)
        : context_(JS_DupContext(context.get())), function_(std::move(function))
    {
    }
    ~ScriptFunction()
    {
        function_ = ScriptValue();
        JS_FreeContext(context_);
    }
    ScriptFunction(const ScriptFunction &) = delete;
    ScriptFunction &operator=(const ScriptFunction &) = delete;

    Result operator()(const Args &...args) const
    {
        // Converted in order; a throw releases those already made.
        const std::array<ScriptValue, sizeof...(Args)> values{toScript(context_, args)...};
        std::array<JSValue, sizeof...(Args) + 1> argv{};
        for (size_t i = 0; i < values.size(); ++i)
            argv[i] = values[i].get();
        const ScriptValue result = checkedValue(
            context_, JS_Call(context_, function_.get(), JS_UNDEFINED, static_cast<int>(values.size()), argv.data()));
        return fromScript<Result>(context_, result.get());
    }

  private:
    JSContext *context_;
    ScriptValue function_;
};
