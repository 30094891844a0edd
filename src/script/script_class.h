// Script classes backed by C++ records. Each instance holds its record
// through a std::shared_ptr; the class finalizer drops that reference.
//
// A record type T describes its class by specializing scriptClassSpec<T>():
// the class name, the constructor, the accessor properties and the methods.
// Accessors and methods live on the prototype; accessors are enumerable and
// configurable, methods writable and configurable. A getter, setter or method
// used on an object that is not an instance of the class throws TypeError.
//
// Class identifiers are process-wide: each class takes one from the engine
// the first time it is needed, under engineGlobalsMutex, and keeps it. Each
// runtime registers the class once; each context builds its own prototype.
#pragma once

#include "script/script_conversion.h"

#include <memory>
#include <vector>

template <typename T> struct ScriptAccessor
{
    const char *name;
    ScriptValue (*get)(JSContext *context, const T &record);
    // Must leave the record unchanged when it throws.
    void (*set)(JSContext *context, T &record, JSValueConst value);
};

template <typename T> struct ScriptMethod
{
    const char *name;
    int length;
    // argv holds at least length values.
    ScriptValue (*call)(JSContext *context, T &record, JSValueConst *argv);
};

template <typename T> struct ScriptClassSpec
{
    const char *name;
    // The constructor's declared parameter count; argv holds at least that
    // many values (missing arguments are undefined).
    int constructorLength;
    std::shared_ptr<T> (*construct)(JSContext *context, JSValueConst *argv);
    std::vector<ScriptAccessor<T>> accessors;
    std::vector<ScriptMethod<T>> methods;
};

template <typename T> const ScriptClassSpec<T> &scriptClassSpec();

// A fresh process-wide class identifier. Safe for concurrent use.
JSClassID allocateScriptClassId();

template <typename T> class ScriptClass
{
  public:
    static JSClassID id()
    {
        static const JSClassID classId = allocateScriptClassId();
        return classId;
    }

    // Registers the class with the context's runtime unless it already is
    // (failure: InternalError "Cant register class <name>"), gives the context
    // the class prototype and returns the constructor. Throws ScriptException.
    static ScriptValue define(JSContext *context)
    {
        const ScriptClassSpec<T> &spec = scriptClassSpec<T>();
        JSRuntime *runtime = JS_GetRuntime(context);
        if (!JS_IsRegisteredClass(runtime, id())) {
            JSClassDef definition{};
            definition.class_name = spec.name;
            definition.finalizer = &ScriptClass::finalize;
            if (JS_NewClass(runtime, id(), &definition) < 0) {
                JS_ThrowInternalError(context, "Cant register class %s", spec.name);
                throw ScriptException(context);
            }
        }
        ScriptValue prototype = newScriptObject(context);
        for (size_t i = 0; i < spec.accessors.size(); ++i) {
            const char *name = spec.accessors[i].name;
            ScriptValue getter = prototypeFunction(context, &ScriptClass::get, name, 0, i);
            ScriptValue setter = prototypeFunction(context, &ScriptClass::set, name, 1, i);
            const JSAtom atom = JS_NewAtom(context, name);
            if (atom == JS_ATOM_NULL)
                throw ScriptException(context);
            const int status = JS_DefinePropertyGetSet(context, prototype.get(), atom, getter.release(),
                                                       setter.release(), JS_PROP_ENUMERABLE | JS_PROP_CONFIGURABLE);
            JS_FreeAtom(context, atom);
            checkStatus(context, status);
        }
        for (size_t i = 0; i < spec.methods.size(); ++i) {
            const ScriptMethod<T> &method = spec.methods[i];
            ScriptValue function = prototypeFunction(context, &ScriptClass::call, method.name, method.length, i);
            checkStatus(context, JS_DefinePropertyValueStr(context, prototype.get(), method.name, function.release(),
                                                           JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE));
        }
        ScriptValue constructor =
            checkedValue(context, JS_NewCFunction2(context, &ScriptClass::construct, spec.name, spec.constructorLength,
                                                   JS_CFUNC_constructor, 0));
        JS_SetConstructor(context, constructor.get(), prototype.get());
        JS_SetClassProto(context, id(), prototype.release());
        return constructor;
    }

    // The record of an instance. Throws ScriptException (TypeError pending)
    // for any other value.
    static T &recordOf(JSContext *context, JSValueConst object)
    {
        auto *holder = static_cast<std::shared_ptr<T> *>(JS_GetOpaque2(context, object, id()));
        if (holder == nullptr)
            throw ScriptException(context);
        return **holder;
    }

  private:
    static ScriptValue prototypeFunction(JSContext *context, JSCFunctionMagic *function, const char *name, int length,
                                         size_t index)
    {
        return checkedValue(context, JS_NewCFunctionMagic(context, function, name, length, JS_CFUNC_generic_magic,
                                                          static_cast<int>(index)));
    }

    static void finalize(JSRuntime *, JSValue object)
    {
        delete static_cast<std::shared_ptr<T> *>(JS_GetOpaque(object, id()));
    }

    static JSValue construct(JSContext *context, JSValueConst newTarget, int, JSValueConst *argv)
    {
        try {
            // The prototype of new.target, so subclasses keep theirs.
            const ScriptValue prototype = getScriptProperty(context, newTarget, "prototype");
            ScriptValue object = checkedValue(context, JS_NewObjectProtoClass(context, prototype.get(), id()));
            std::shared_ptr<T> record = scriptClassSpec<T>().construct(context, argv);
            JS_SetOpaque(object.get(), new std::shared_ptr<T>(std::move(record)));
            return object.release();
        } catch (...) {
            return pendingErrorFromCurrentException(context);
        }
    }

    static JSValue get(JSContext *context, JSValueConst self, int, JSValueConst *, int index)
    {
        try {
            return scriptClassSpec<T>().accessors[index].get(context, recordOf(context, self)).release();
        } catch (...) {
            return pendingErrorFromCurrentException(context);
        }
    }

    static JSValue set(JSContext *context, JSValueConst self, int, JSValueConst *argv, int index)
    {
        try {
            scriptClassSpec<T>().accessors[index].set(context, recordOf(context, self), argv[0]);
            return JS_UNDEFINED;
        } catch (...) {
            return pendingErrorFromCurrentException(context);
        }
    }

    static JSValue call(JSContext *context, JSValueConst self, int, JSValueConst *argv, int index)
    {
        try {
            return scriptClassSpec<T>().methods[index].call(context, recordOf(context, self), argv).release();
        } catch (...) {
            return pendingErrorFromCurrentException(context);
        }
    }
};

// An accessor for the data member Member, converted with ScriptConversion of
// the member's type: fieldProperty<&Record::name>("name").
template <typename Member> struct MemberPointerTraits;
template <typename Record, typename Field> struct MemberPointerTraits<Field Record::*>
{
    using RecordType = Record;
    using FieldType = Field;
};

template <auto Member>
ScriptAccessor<typename MemberPointerTraits<decltype(Member)>::RecordType> fieldProperty(const char *name)
{
    using Record = typename MemberPointerTraits<decltype(Member)>::RecordType;
    using Field = typename MemberPointerTraits<decltype(Member)>::FieldType;
    return {name, [](JSContext *context, const Record &record) { return toScript<Field>(context, record.*Member); },
            [](JSContext *context, Record &record, JSValueConst value) {
                record.*Member = fromScript<Field>(context, value);
            }};
}
