/*
 * Installs the script's global functions and implements fetch. fetch reads the request fields from
 * the script object, maps the method to one of four web methods, and hands sendRequest pointers to
 * the request fields and to the response fields it fills. It then rebuilds the answer as a plain
 * object of status_code, headers, data and cookies. Each global is a native function built by
 * newNativeFunction from a C++ function, so its argument and result conversions follow
 * ScriptConversion.
 */
#include "script/script_globals.h"

#include "common/base64.h"
#include "common/file.h"
#include "common/keyword_hash.h"
#include "common/process.h"
#include "common/string_utils.h"
#include "net/http_client.h"
#include "script/script_classes.h"
#include "script/script_native.h"

#include <ctime>

namespace {

std::string makeDataUri(const std::string &text, bool base64)
{
    // The plain form adds text unencoded: makeDataUri("a b", false) gives "data:text/plain,a b",
    // while base64 true encodes the text first.
    return base64 ? "data:text/plain;base64," + base64Encode(text) : "data:text/plain," + text;
}

int64_t currentUnixTime()
{
    return static_cast<int64_t>(std::time(nullptr));
}

std::nullptr_t sleepFor(int32_t milliseconds)
{
    sleepMillis(milliseconds);
    // Returning nullptr makes the script see null.
    return nullptr;
}

int32_t messageBox(const std::string &, const std::string &, int32_t)
{
    return -1;
}

// The four methods the web fetch speaks; false for any other text.
bool fetchMethodOf(const std::string &method, bool hasData, FetchMethod &result)
{
    switch (hashKeyword(method)) {
    case "GET"_hash:
        // A GET with a body is sent as POST: method "GET" with data "x=1" gives FetchMethod::Post,
        // while empty data keeps Get.
        result = hasData ? FetchMethod::Post : FetchMethod::Get;
        return true;
    case "POST"_hash:
        result = FetchMethod::Post;
        return true;
    case "HEAD"_hash:
        result = FetchMethod::Head;
        return true;
    case "PATCH"_hash:
        result = FetchMethod::Patch;
        return true;
    default:
        return false;
    }
}

qjs_fetch_Request requestFromScript(JSContext *context, JSValueConst value)
{
    qjs_fetch_Request request;
    // Each field is read through a property get, so getters run, in this order; a missing text
    // field reads as undefined and converts to the text "undefined", so a missing method matches
    // none of the four methods.
    const ScriptValue headers = getScriptProperty(context, value, "headers");
    const auto text = [&](const char *name) {
        return fromScript<std::string>(context, getScriptProperty(context, value, name).get());
    };
    request.method = text("method");
    request.url = text("url");
    request.postdata = text("data");
    request.proxy = text("proxy");
    request.cookies = text("cookies");
    request.headers = fromScript<qjs_fetch_Headers>(context, headers.get());
    return request;
}

void defineGlobal(JSContext *context, JSValueConst global, const char *name, ScriptValue function)
{
    // release hands the reference to the engine; JS_PROP_THROW makes a refused definition raise an
    // error, which checkStatus turns into ScriptException.
    checkStatus(context,
                JS_DefinePropertyValueStr(context, global, name, function.release(), JS_PROP_C_W_E | JS_PROP_THROW));
}

} // namespace

ScriptValue scriptFetch(JSContext *context, const ScriptValue &argument)
{
    const qjs_fetch_Request request = requestFromScript(context, argument.get());
    qjs_fetch_Response response;
    FetchMethod method;
    // The method is uppercased first, so "get" matches as "GET".
    if (fetchMethodOf(toUpper(request.method), !request.postdata.empty(), method)) {
        std::string headerText;
        FetchOptions options;
        options.method = method;
        options.url = request.url;
        options.proxy = request.proxy;
        // These pointers refer to request, response and headerText, which all outlive the
        // sendRequest call.
        options.postData = &request.postdata;
        options.requestHeaders = &request.headers.headers;
        options.cookies = &request.cookies;
        FetchOutputs outputs;
        outputs.statusCode = &response.code;
        outputs.body = &response.data;
        outputs.responseHeaders = &headerText;
        outputs.cookies = &response.cookies;
        sendRequest(options, outputs);
        // A line such as "content-type: text/html" becomes name "content-type" with value
        // "text/html".
        parseHeaderText(response.headers.headers, headerText);
    } else {
        // Nothing was sent, so nothing may look like an answer.
        response.code = 0;
    }
    ScriptValue answer = newScriptObject(context);
    // The code is exported as status_code, not under the name code that the Response class uses.
    defineScriptProperty(context, answer.get(), "status_code", toScript(context, response.code));
    defineScriptProperty(context, answer.get(), "headers", toScript(context, response.headers));
    defineScriptProperty(context, answer.get(), "data", toScript(context, response.data));
    defineScriptProperty(context, answer.get(), "cookies", toScript(context, response.cookies));
    return answer;
}

void defineScriptGlobals(ScriptContext &context)
{
    JSContext *ctx = context.get();
    // The reference to the global object is owned here and dropped after all definitions.
    const ScriptValue global(ctx, JS_GetGlobalObject(ctx));
    defineGlobal(ctx, global.get(), "makeDataURI", newNativeFunction<&makeDataUri>(ctx, "makeDataURI"));
    defineGlobal(ctx, global.get(), "fetch", newNativeFunction<&scriptFetch>(ctx, "fetch"));
    defineGlobal(ctx, global.get(), "atob", newNativeFunction<&base64Encode>(ctx, "atob"));
    defineGlobal(ctx, global.get(), "btoa", newNativeFunction<&base64Decode>(ctx, "btoa"));
    defineGlobal(ctx, global.get(), "time", newNativeFunction<&currentUnixTime>(ctx, "time"));
    defineGlobal(ctx, global.get(), "sleep", newNativeFunction<&sleepFor>(ctx, "sleep"));
    defineGlobal(ctx, global.get(), "msgbox", newNativeFunction<&messageBox>(ctx, "msgbox"));
    defineGlobal(ctx, global.get(), "getUrlArg", newNativeFunction<&getUrlArg>(ctx, "getUrlArg"));
    defineGlobal(ctx, global.get(), "fileGet", newNativeFunction<&fileGet>(ctx, "fileGet"));
    defineGlobal(ctx, global.get(), "fileWrite", newNativeFunction<&fileWrite>(ctx, "fileWrite"));
}
