#include "script/script_host.h"

#include "quickjs-libc.h"
#include "script/script_classes.h"
#include "script/script_conversion.h"
#include "script/script_globals.h"
#include "script/script_prelude.h"

#include <cstdio>
#include <mutex>

namespace {

// The context of a worker thread that a script starts with os.Worker: the
// std and os modules, as a script expects them. Without it the std library
// would call a null function and take the process down.
JSContext *newWorkerContext(JSRuntime *runtime)
{
    JSContext *context = JS_NewContext(runtime);
    if (context != nullptr) {
        js_init_module_std(context, "std");
        js_init_module_os(context, "os");
    }
    return context;
}

void writeErrorLine(const std::string &text)
{
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The value as text; false (with the secondary error cleared) when it has
// none.
bool textOf(JSContext *context, JSValueConst value, std::string &text)
{
    try {
        text = fromScript<std::string>(context, value);
        return true;
    } catch (const ScriptException &) {
        JS_FreeValue(context, JS_GetException(context));
        return false;
    }
}

} // namespace

void prepareScriptRuntime(ScriptRuntime &runtime)
{
    static std::once_flag workerSetup;
    std::call_once(workerSetup, [] { js_std_set_worker_new_context_func(&newWorkerContext); });
    runtime.installStdHandlers();
    JS_SetModuleLoaderFunc(runtime.get(), nullptr, &js_module_loader, nullptr);
}

int prepareScriptContext(ScriptContext &context)
{
    JSContext *ctx = context.get();
    try {
        if (js_init_module_os(ctx, "os") == nullptr || js_init_module_std(ctx, "std") == nullptr)
            throw ScriptException(ctx);
        js_std_add_helpers(ctx, 0, nullptr);
        {
            // The loader's imports run the std and os module set-up, which
            // writes process-wide variables of the std library.
            std::lock_guard<std::mutex> lock(engineGlobalsMutex());
            evaluateScript(context, requireModuleSource, "<require>", ScriptSourceKind::Module);
        }
        addScriptClasses(context, context.addModule("interUtils"));
        defineScriptGlobals(context);
        evaluateScript(context, importPreludeSource, "<import>", ScriptSourceKind::Module);
        return 0;
    } catch (const ScriptException &) {
        reportScriptError(context);
        return 1;
    }
}

void reportScriptError(ScriptContext &context)
{
    JSContext *ctx = context.get();
    const ScriptValue exception(ctx, JS_GetException(ctx));
    std::string text;
    writeErrorLine(textOf(ctx, exception.get(), text) ? text : "[uncaught value without a text form]");
    if (!JS_IsObject(exception.get()))
        return;
    const ScriptValue stack(ctx, JS_GetPropertyStr(ctx, exception.get(), "stack"));
    if (JS_IsException(stack.get())) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    if (JS_ToBool(ctx, stack.get()) && textOf(ctx, stack.get(), text))
        writeErrorLine(text);
}

int finishScriptContext(ScriptContext &context)
{
    ScriptRuntime &runtime = context.runtime();
    // The loop needs the handler state; without it there is nothing to run.
    if (runtime.hasStdHandlers()) {
        js_std_loop(context.get());
        runtime.releaseStdHandlers();
    }
    return 0;
}
