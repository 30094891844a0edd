#include "quickjs-libc.h"
#include "quickjs.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The pending exception's message, clearing it.
std::string takeException(JSContext *ctx)
{
    JSValue exception = JS_GetException(ctx);
    const char *text = JS_ToCString(ctx, exception);
    std::string message = text ? text : "(no message)";
    JS_FreeCString(ctx, text);
    JS_FreeValue(ctx, exception);
    return message;
}

std::string globalText(JSContext *ctx, const char *name)
{
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue value = JS_GetPropertyStr(ctx, global, name);
    const char *text = JS_ToCString(ctx, value);
    std::string result = text ? text : "";
    JS_FreeCString(ctx, text);
    JS_FreeValue(ctx, value);
    JS_FreeValue(ctx, global);
    return result;
}

TEST(QuickJs, ModuleImportsStdAndRunsItsPendingJobs)
{
    ScopedEnvironmentVariable variable("TW_QUICKJS_SMOKE", "from the environment");

    JSRuntime *rt = JS_NewRuntime();
    ASSERT_NE(rt, nullptr);
    js_std_init_handlers(rt);
    JSContext *ctx = JS_NewContext(rt);
    ASSERT_NE(ctx, nullptr);
    JS_SetModuleLoaderFunc(rt, nullptr, js_module_loader, nullptr);
    js_std_add_helpers(ctx, 0, nullptr);
    ASSERT_NE(js_init_module_std(ctx, "std"), nullptr);
    ASSERT_NE(js_init_module_os(ctx, "os"), nullptr);

    const std::string source = R"(
        import * as std from "std";
        import * as os from "os";
        globalThis.formatted = std.sprintf("%d-%s-%05.1f", 42, "ok", 3.14159);
        globalThis.fromEnv = std.getenv("TW_QUICKJS_SMOKE");
        globalThis.platform = os.platform;
        Promise.resolve(7).then(v => { globalThis.later = std.sprintf("job %d", v); });
    )";
    JSValue module =
        JS_Eval(ctx, source.c_str(), source.size(), "<smoke>", JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
    ASSERT_FALSE(JS_IsException(module)) << takeException(ctx);
    // Not a file on disk, so no real path is looked up for import.meta.
    EXPECT_EQ(js_module_set_import_meta(ctx, module, 0, 1), 0);
    JSValue result = JS_EvalFunction(ctx, module);
    EXPECT_FALSE(JS_IsException(result)) << takeException(ctx);
    JS_FreeValue(ctx, result);

    JSContext *jobContext = nullptr;
    int jobResult;
    while ((jobResult = JS_ExecutePendingJob(rt, &jobContext)) > 0) {
    }
    EXPECT_EQ(jobResult, 0) << takeException(jobContext);

    EXPECT_EQ(globalText(ctx, "formatted"), "42-ok-003.1");
    EXPECT_EQ(globalText(ctx, "fromEnv"), "from the environment");
    EXPECT_EQ(globalText(ctx, "platform"), "linux");
    EXPECT_EQ(globalText(ctx, "later"), "job 7");

    js_std_free_handlers(rt);
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
}

TEST(QuickJs, UncaughtErrorSurfacesAsAnException)
{
    JSRuntime *rt = JS_NewRuntime();
    ASSERT_NE(rt, nullptr);
    JSContext *ctx = JS_NewContext(rt);
    ASSERT_NE(ctx, nullptr);
    const std::string source = "throw new TypeError('broken script');";
    JSValue result = JS_Eval(ctx, source.c_str(), source.size(), "<throw>", JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(JS_IsException(result));
    EXPECT_EQ(takeException(ctx), "TypeError: broken script");
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
}

} // namespace
