/*
 * Implements the owned handles over QuickJS: ScriptValue reference counting, the translation
 * between engine failures and C++ exceptions in both directions, the runtime with its std handler
 * and interrupt state, and native modules whose exports are kept on the C++ side until the engine
 * asks for them. A context stores its own address in the engine's opaque slot so the static module
 * initializer can find its exports. Modules live in a std::list, so the reference addModule
 * returns stays valid as more are added.
 */
#include "script/script_engine.h"

#include "quickjs-libc.h"

#include <new>

// A handle without a context owns no reference, so its value is copied without duplicating it.
ScriptValue::ScriptValue(const ScriptValue &other)
    : context_(other.context_), value_(other.context_ ? JS_DupValue(other.context_, other.value_) : other.value_)
{
}

ScriptValue::ScriptValue(ScriptValue &&other) noexcept : context_(other.context_), value_(other.release()) {}

// The parameter is already a copy or a moved-from value; swapping hands the old value to it, and
// it is dropped when the parameter goes out of scope, which also makes self-assignment harmless.
ScriptValue &ScriptValue::operator=(ScriptValue other) noexcept
{
    std::swap(context_, other.context_);
    std::swap(value_, other.value_);
    return *this;
}

ScriptValue::~ScriptValue()
{
    if (context_ != nullptr)
        JS_FreeValue(context_, value_);
}

JSValue ScriptValue::release()
{
    JSValue value = value_;
    context_ = nullptr;
    value_ = JS_UNDEFINED;
    return value;
}

ScriptValue checkedValue(JSContext *context, JSValue value)
{
    if (JS_IsException(value))
        throw ScriptException(context);
    return ScriptValue(context, value);
}

void checkStatus(JSContext *context, int status)
{
    if (status < 0)
        throw ScriptException(context);
}

JSValue pendingErrorFromCurrentException(JSContext *context) noexcept
{
    // Rethrows the exception in flight to sort it by type, so this must run inside a catch block;
    // ScriptException and std::bad_alloc are caught before std::exception because both derive from
    // it.
    try {
        throw;
    } catch (const ScriptException &) {
        return JS_EXCEPTION;
    } catch (const std::bad_alloc &) {
        return JS_ThrowOutOfMemory(context);
    } catch (const std::exception &error) {
        return JS_ThrowInternalError(context, "%s", error.what());
    } catch (...) {
        return JS_ThrowInternalError(context, "native code failed");
    }
}

std::mutex &engineGlobalsMutex()
{
    // A function-local static is initialized once, even when several threads make the first call
    // together.
    static std::mutex mutex;
    return mutex;
}

ScriptRuntime::ScriptRuntime() : runtime_(JS_NewRuntime())
{
    if (runtime_ == nullptr)
        throw std::runtime_error("qjs: Cannot create runtime");
}

ScriptRuntime::~ScriptRuntime()
{
    // The handler state lives in the runtime's opaque slot, so it must be released while the
    // runtime still exists.
    releaseStdHandlers();
    JS_FreeRuntime(runtime_);
}

void ScriptRuntime::installStdHandlers()
{
    if (stdHandlers_)
        return;
    js_std_init_handlers(runtime_);
    stdHandlers_ = true;
}

void ScriptRuntime::releaseStdHandlers()
{
    if (!stdHandlers_)
        return;
    js_std_free_handlers(runtime_);
    stdHandlers_ = false;
}

void ScriptRuntime::setInterruptHandler(std::function<bool()> handler)
{
    interruptHandler_ = std::move(handler);
    // this is registered as the callback's opaque pointer, which relies on the runtime object
    // never moving; copying is deleted.
    if (interruptHandler_)
        JS_SetInterruptHandler(runtime_, &ScriptRuntime::onInterrupt, this);
    else
        JS_SetInterruptHandler(runtime_, nullptr, nullptr);
}

int ScriptRuntime::onInterrupt(JSRuntime *, void *opaque)
{
    try {
        return static_cast<ScriptRuntime *>(opaque)->interruptHandler_() ? 1 : 0;
    } catch (...) {
        // A throw must not unwind through engine frames, so it is treated as a request to
        // interrupt.
        return 1;
    }
}

void ScriptModule::addExport(const std::string &name, ScriptValue value)
{
    // The name is declared with the engine first, so a failed declaration stores nothing.
    checkStatus(value.context(), JS_AddModuleExport(value.context(), definition_, name.c_str()));
    exports_.emplace_back(name, std::move(value));
}

ScriptContext::ScriptContext(ScriptRuntime &runtime) : runtime_(runtime), context_(JS_NewContext(runtime.get()))
{
    if (context_ == nullptr)
        throw std::runtime_error("qjs: Cannot create context");
    // initModule receives only the engine context and finds this object through this slot.
    JS_SetContextOpaque(context_, this);
}

ScriptContext::~ScriptContext()
{
    // The export values are references into this context and must be dropped before it is freed.
    modules_.clear();
    JS_FreeContext(context_);
}

ScriptModule &ScriptContext::addModule(const std::string &name)
{
    JSModuleDef *definition = JS_NewCModule(context_, name.c_str(), &ScriptContext::initModule);
    if (definition == nullptr)
        throw ScriptException(context_);
    return modules_.emplace_back(definition, name);
}

int ScriptContext::initModule(JSContext *context, JSModuleDef *definition)
{
    auto *owner = static_cast<ScriptContext *>(JS_GetContextOpaque(context));
    for (const ScriptModule &module : owner->modules_) {
        if (module.definition_ != definition)
            continue;
        for (const auto &[name, value] : module.exports_) {
            // The engine takes the reference it is given, so a duplicate is passed and the stored
            // export is kept until the context is destroyed.
            if (JS_SetModuleExport(context, definition, name.c_str(), JS_DupValue(context, value.get())) < 0)
                return -1;
        }
    }
    return 0;
}

ScriptValue evaluateScript(ScriptContext &context, const std::string &source, const std::string &fileName,
                           ScriptSourceKind kind)
{
    const int flags = kind == ScriptSourceKind::Module ? JS_EVAL_TYPE_MODULE : JS_EVAL_TYPE_GLOBAL;
    return checkedValue(context.get(), JS_Eval(context.get(), source.c_str(), source.size(), fileName.c_str(), flags));
}
