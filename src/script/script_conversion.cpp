/*
 * Implements the out-of-line conversions and the throwing property helpers; each engine failure
 * becomes a ScriptException with the error left pending.
 */
#include "script/script_conversion.h"

JSValue ScriptConversion<std::string>::toScript(JSContext *context, const std::string &text)
{
    return JS_NewStringLen(context, text.data(), text.size());
}

std::string ScriptConversion<std::string>::fromScript(JSContext *context, JSValueConst value)
{
    size_t length = 0;
    // Applies ToString and yields UTF-8 with its byte length, so embedded zero bytes survive into
    // result; the buffer belongs to the engine and is freed once copied.
    const char *text = JS_ToCStringLen(context, &length, value);
    if (text == nullptr)
        throw ScriptException(context);
    std::string result(text, length);
    JS_FreeCString(context, text);
    return result;
}

int32_t ScriptConversion<int32_t>::fromScript(JSContext *context, JSValueConst value)
{
    int32_t number = 0;
    checkStatus(context, JS_ToInt32(context, &number, value));
    return number;
}

bool ScriptConversion<bool>::fromScript(JSContext *context, JSValueConst value)
{
    const int truth = JS_ToBool(context, value);
    checkStatus(context, truth);
    return truth != 0;
}

ScriptValue newScriptObject(JSContext *context)
{
    return checkedValue(context, JS_NewObject(context));
}

void defineScriptProperty(JSContext *context, JSValueConst object, const std::string &name, ScriptValue value)
{
    const JSAtom atom = JS_NewAtomLen(context, name.data(), name.size());
    if (atom == JS_ATOM_NULL)
        throw ScriptException(context);
    // release hands the reference to the engine before the call, so nothing is left to drop here
    // if the definition fails; the atom is freed before the status is checked, so a throw does not
    // leave it held.
    const int status = JS_DefinePropertyValue(context, object, atom, value.release(), JS_PROP_C_W_E | JS_PROP_THROW);
    JS_FreeAtom(context, atom);
    checkStatus(context, status);
}

ScriptValue getScriptProperty(JSContext *context, JSValueConst object, const char *name)
{
    return checkedValue(context, JS_GetPropertyStr(context, object, name));
}
