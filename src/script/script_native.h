// Native functions for scripts: a plain C++ function becomes a script
// function whose declared parameter count is the C++ parameter count. A
// first parameter of type JSContext * receives the calling context and does
// not count. Arguments convert with ScriptConversion (a missing argument is
// undefined, so a text parameter receives "undefined"), left to right; a
// conversion that throws ends the call before the function runs. The result
// converts back the same way. A C++ exception never leaves the adapter: it
// becomes the script error of pendingErrorFromCurrentException.
//
//   std::string greet(const std::string &name);
//   ScriptValue greetFunction = newNativeFunction<&greet>(context, "greet");
#pragma once

#include "script/script_conversion.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

template <typename Function> struct NativeSignature;

template <typename Result, typename... Args> struct NativeSignature<Result (*)(Args...)>
{
    static constexpr int length = sizeof...(Args);

    template <size_t... Index>
    static JSValue call(Result (*function)(Args...), JSContext *context, JSValueConst *argv,
                        std::index_sequence<Index...>)
    {
        // Braced initialisation converts the arguments left to right.
        std::tuple<std::decay_t<Args>...> arguments{fromScript<std::decay_t<Args>>(context, argv[Index])...};
        return ScriptConversion<std::decay_t<Result>>::toScript(context, std::apply(function, arguments));
    }
    static JSValue call(Result (*function)(Args...), JSContext *context, JSValueConst *argv)
    {
        return call(function, context, argv, std::index_sequence_for<Args...>{});
    }
};

template <typename Result, typename... Args> struct NativeSignature<Result (*)(JSContext *, Args...)>
{
    static constexpr int length = sizeof...(Args);

    template <size_t... Index>
    static JSValue call(Result (*function)(JSContext *, Args...), JSContext *context, JSValueConst *argv,
                        std::index_sequence<Index...>)
    {
        std::tuple<JSContext *, std::decay_t<Args>...> arguments{
            context, fromScript<std::decay_t<Args>>(context, argv[Index])...};
        return ScriptConversion<std::decay_t<Result>>::toScript(context, std::apply(function, arguments));
    }
    static JSValue call(Result (*function)(JSContext *, Args...), JSContext *context, JSValueConst *argv)
    {
        return call(function, context, argv, std::index_sequence_for<Args...>{});
    }
};

// The engine's entry point for Function. The engine fills argv with
// undefined up to the declared count, so argv[i] exists for every parameter.
template <auto Function> JSValue callNativeFunction(JSContext *context, JSValueConst, int, JSValueConst *argv)
{
    try {
        return NativeSignature<decltype(Function)>::call(Function, context, argv);
    } catch (...) {
        return pendingErrorFromCurrentException(context);
    }
}

// A new script function object named name that calls Function.
template <auto Function> ScriptValue newNativeFunction(JSContext *context, const char *name)
{
    return checkedValue(context, JS_NewCFunction(context, &callNativeFunction<Function>, name,
                                                 NativeSignature<decltype(Function)>::length));
}
