// Conversions between C++ values and script values, one specialization of
// ScriptConversion per C++ type. The native function adapter, the callable
// script functions and the class accessors all convert through it, so one
// type converts the same way everywhere:
//   std::string   ECMAScript ToString in, a UTF-8 string out
//   int32_t       ToInt32 in, a number out
//   uint32_t      ToInt32 in, its 32 bits kept; a number 0..4294967295 out
//   uint16_t      ToInt32 in, its low 16 bits kept; a number out
//   bool          truthiness in, a boolean out
//   int64_t       a number out (only out)
//   nullptr_t     null out (only out)
//   ScriptValue   the value itself, either way
//   std::vector   an array of the converted elements out (only out)
// toScript returns a new reference, or the exception marker with the error
// pending; fromScript throws ScriptException and never returns half a value.
#pragma once

#include "script/script_engine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

template <typename T> struct ScriptConversion;

template <> struct ScriptConversion<std::string>
{
    static JSValue toScript(JSContext *context, const std::string &text);
    static std::string fromScript(JSContext *context, JSValueConst value);
};

template <> struct ScriptConversion<int32_t>
{
    static JSValue toScript(JSContext *context, int32_t number) { return JS_NewInt32(context, number); }
    static int32_t fromScript(JSContext *context, JSValueConst value);
};

template <> struct ScriptConversion<uint32_t>
{
    static JSValue toScript(JSContext *context, uint32_t number) { return JS_NewUint32(context, number); }
    static uint32_t fromScript(JSContext *context, JSValueConst value)
    {
        return static_cast<uint32_t>(ScriptConversion<int32_t>::fromScript(context, value));
    }
};

template <> struct ScriptConversion<uint16_t>
{
    static JSValue toScript(JSContext *context, uint16_t number) { return JS_NewInt32(context, number); }
    static uint16_t fromScript(JSContext *context, JSValueConst value)
    {
        return static_cast<uint16_t>(ScriptConversion<int32_t>::fromScript(context, value));
    }
};

template <> struct ScriptConversion<bool>
{
    static JSValue toScript(JSContext *context, bool flag) { return JS_NewBool(context, flag); }
    static bool fromScript(JSContext *context, JSValueConst value);
};

template <> struct ScriptConversion<int64_t>
{
    static JSValue toScript(JSContext *context, int64_t number) { return JS_NewInt64(context, number); }
};

template <> struct ScriptConversion<std::nullptr_t>
{
    static JSValue toScript(JSContext *, std::nullptr_t) { return JS_NULL; }
};

template <> struct ScriptConversion<ScriptValue>
{
    static JSValue toScript(JSContext *context, const ScriptValue &value) { return JS_DupValue(context, value.get()); }
    static ScriptValue fromScript(JSContext *context, JSValueConst value)
    {
        return ScriptValue(context, JS_DupValue(context, value));
    }
};

template <typename T> struct ScriptConversion<std::vector<T>>
{
    static JSValue toScript(JSContext *context, const std::vector<T> &items)
    {
        JSValue array = JS_NewArray(context);
        if (JS_IsException(array))
            return array;
        for (size_t i = 0; i < items.size(); ++i) {
            JSValue item = ScriptConversion<T>::toScript(context, items[i]);
            // The engine drops item when the definition fails.
            if (JS_IsException(item) ||
                JS_DefinePropertyValueUint32(context, array, static_cast<uint32_t>(i), item, JS_PROP_C_W_E) < 0) {
                JS_FreeValue(context, array);
                return JS_EXCEPTION;
            }
        }
        return array;
    }
};

// Throwing forms of the two directions.
template <typename T> ScriptValue toScript(JSContext *context, const T &value)
{
    return checkedValue(context, ScriptConversion<T>::toScript(context, value));
}

template <typename T> T fromScript(JSContext *context, JSValueConst value)
{
    return ScriptConversion<T>::fromScript(context, value);
}

// A new ordinary object.
ScriptValue newScriptObject(JSContext *context);
// Defines an own data property (writable, enumerable, configurable) named
// by the bytes of name; unlike an assignment it never runs a setter, so a
// name such as "__proto__" stays an ordinary property. Throws
// ScriptException.
void defineScriptProperty(JSContext *context, JSValueConst object, const std::string &name, ScriptValue value);
// The value of object's property name, as a script read of object.name
// gives it. Throws ScriptException (for example for null or undefined).
ScriptValue getScriptProperty(JSContext *context, JSValueConst object, const char *name);
