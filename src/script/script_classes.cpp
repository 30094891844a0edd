#include "script/script_classes.h"

#include "common/string_utils.h"

void parseHeaderText(HeaderMap &headers, const std::string &text)
{
    headers.clear();
    for (const std::string &line : split(text, "\r\n")) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The character after the colon is the blank of "name: value".
        headers[line.substr(0, colon)] = colon + 1 < line.size() ? line.substr(colon + 2) : std::string();
    }
}

HeaderMap headerMapFromObject(JSContext *context, JSValueConst value)
{
    HeaderMap headers;
    if (!JS_IsObject(value))
        return headers;
    JSPropertyEnum *names = nullptr;
    uint32_t count = 0;
    checkStatus(context, JS_GetOwnPropertyNames(context, &names, &count, value, JS_GPN_STRING_MASK));
    // The name table is released below whatever the reads do.
    struct NameTable
    {
        JSContext *context;
        JSPropertyEnum *names;
        uint32_t count;
        ~NameTable()
        {
            for (uint32_t i = 0; i < count; ++i)
                JS_FreeAtom(context, names[i].atom);
            js_free(context, names);
        }
    } table{context, names, count};
    for (uint32_t i = 0; i < count; ++i) {
        const ScriptValue name = checkedValue(context, JS_AtomToString(context, names[i].atom));
        const ScriptValue item = checkedValue(context, JS_GetProperty(context, value, names[i].atom));
        const std::string text = fromScript<std::string>(context, item.get());
        headers[fromScript<std::string>(context, name.get())] = text;
    }
    return headers;
}

JSValue ScriptConversion<HeaderMap>::toScript(JSContext *context, const HeaderMap &headers)
{
    try {
        ScriptValue object = newScriptObject(context);
        for (const auto &[name, value] : headers)
            defineScriptProperty(context, object.get(), name, ::toScript(context, value));
        return object.release();
    } catch (const ScriptException &) {
        return JS_EXCEPTION;
    }
}

JSValue ScriptConversion<qjs_fetch_Headers>::toScript(JSContext *context, const qjs_fetch_Headers &record)
{
    try {
        ScriptValue object = newScriptObject(context);
        defineScriptProperty(context, object.get(), "headers", ::toScript(context, record.headers));
        return object.release();
    } catch (const ScriptException &) {
        return JS_EXCEPTION;
    }
}

qjs_fetch_Headers ScriptConversion<qjs_fetch_Headers>::fromScript(JSContext *context, JSValueConst value)
{
    qjs_fetch_Headers record;
    if (JS_IsObject(value))
        record.headers = headerMapFromObject(context, getScriptProperty(context, value, "headers").get());
    return record;
}

JSValue ScriptConversion<TriState>::toScript(JSContext *context, TriState flag)
{
    try {
        ScriptValue object = newScriptObject(context);
        defineScriptProperty(context, object.get(), "value", ::toScript(context, flag == TriState::True));
        defineScriptProperty(context, object.get(), "isDefined",
                             ::toScript(context, flag == TriState::True || flag == TriState::False));
        return object.release();
    } catch (const ScriptException &) {
        return JS_EXCEPTION;
    }
}

TriState ScriptConversion<TriState>::fromScript(JSContext *context, JSValueConst value)
{
    // Reading a property of null or undefined would throw; they mean Undef.
    if (!JS_IsObject(value) || !::fromScript<bool>(context, getScriptProperty(context, value, "isDefined").get()))
        return TriState::Undef;
    return ::fromScript<bool>(context, getScriptProperty(context, value, "value").get()) ? TriState::True
                                                                                         : TriState::False;
}

template <> const ScriptClassSpec<qjs_fetch_Headers> &scriptClassSpec<qjs_fetch_Headers>()
{
    static const ScriptClassSpec<qjs_fetch_Headers> spec{
        "Headers",
        0,
        [](JSContext *, JSValueConst *) { return std::make_shared<qjs_fetch_Headers>(); },
        {fieldProperty<&qjs_fetch_Headers::headers>("headers")},
        {
            {"append", 2,
             [](JSContext *context, qjs_fetch_Headers &record, JSValueConst *argv) {
                 const std::string name = fromScript<std::string>(context, argv[0]);
                 const std::string value = fromScript<std::string>(context, argv[1]);
                 record.headers[name] = value;
                 return toScript(context, nullptr);
             }},
            {"parse", 1,
             [](JSContext *context, qjs_fetch_Headers &record, JSValueConst *argv) {
                 parseHeaderText(record.headers, fromScript<std::string>(context, argv[0]));
                 return toScript(context, nullptr);
             }},
        },
    };
    return spec;
}

template <> const ScriptClassSpec<qjs_fetch_Request> &scriptClassSpec<qjs_fetch_Request>()
{
    static const ScriptClassSpec<qjs_fetch_Request> spec{
        "Request",
        1,
        [](JSContext *context, JSValueConst *argv) {
            auto record = std::make_shared<qjs_fetch_Request>();
            record->url = fromScript<std::string>(context, argv[0]);
            return record;
        },
        {
            fieldProperty<&qjs_fetch_Request::method>("method"),
            fieldProperty<&qjs_fetch_Request::url>("url"),
            fieldProperty<&qjs_fetch_Request::proxy>("proxy"),
            fieldProperty<&qjs_fetch_Request::postdata>("data"),
            fieldProperty<&qjs_fetch_Request::headers>("headers"),
            fieldProperty<&qjs_fetch_Request::cookies>("cookies"),
        },
        {},
    };
    return spec;
}

template <> const ScriptClassSpec<qjs_fetch_Response> &scriptClassSpec<qjs_fetch_Response>()
{
    static const ScriptClassSpec<qjs_fetch_Response> spec{
        "Response",
        0,
        [](JSContext *, JSValueConst *) { return std::make_shared<qjs_fetch_Response>(); },
        {
            fieldProperty<&qjs_fetch_Response::code>("code"),
            fieldProperty<&qjs_fetch_Response::data>("data"),
            fieldProperty<&qjs_fetch_Response::cookies>("cookies"),
            fieldProperty<&qjs_fetch_Response::headers>("headers"),
        },
        {},
    };
    return spec;
}

template <> const ScriptClassSpec<Proxy> &scriptClassSpec<Proxy>()
{
    static const ScriptClassSpec<Proxy> spec{
        "Proxy",
        0,
        [](JSContext *, JSValueConst *) { return std::make_shared<Proxy>(); },
        {
            fieldProperty<&Proxy::Type>("Type"),
            fieldProperty<&Proxy::Id>("Id"),
            fieldProperty<&Proxy::GroupId>("GroupId"),
            fieldProperty<&Proxy::Group>("Group"),
            fieldProperty<&Proxy::Remark>("Remark"),
            fieldProperty<&Proxy::Hostname>("Hostname"),
            fieldProperty<&Proxy::Port>("Port"),
            fieldProperty<&Proxy::Username>("Username"),
            fieldProperty<&Proxy::Password>("Password"),
            fieldProperty<&Proxy::EncryptMethod>("EncryptMethod"),
            fieldProperty<&Proxy::Plugin>("Plugin"),
            fieldProperty<&Proxy::PluginOption>("PluginOption"),
            fieldProperty<&Proxy::Protocol>("Protocol"),
            fieldProperty<&Proxy::ProtocolParam>("ProtocolParam"),
            fieldProperty<&Proxy::OBFS>("OBFS"),
            fieldProperty<&Proxy::OBFSParam>("OBFSParam"),
            fieldProperty<&Proxy::UserId>("UserId"),
            fieldProperty<&Proxy::AlterId>("AlterId"),
            fieldProperty<&Proxy::TransferProtocol>("TransferProtocol"),
            fieldProperty<&Proxy::FakeType>("FakeType"),
            fieldProperty<&Proxy::TLSSecure>("TLSSecure"),
            fieldProperty<&Proxy::Host>("Host"),
            fieldProperty<&Proxy::Path>("Path"),
            fieldProperty<&Proxy::Edge>("Edge"),
            fieldProperty<&Proxy::QUICSecure>("QUICSecure"),
            fieldProperty<&Proxy::QUICSecret>("QUICSecret"),
            fieldProperty<&Proxy::UDP>("UDP"),
            fieldProperty<&Proxy::TCPFastOpen>("TCPFastOpen"),
            fieldProperty<&Proxy::AllowInsecure>("AllowInsecure"),
            fieldProperty<&Proxy::TLS13>("TLS13"),
        },
        {},
    };
    return spec;
}

void addScriptClasses(ScriptContext &context, ScriptModule &module)
{
    JSContext *ctx = context.get();
    module.addExport("Headers", ScriptClass<qjs_fetch_Headers>::define(ctx));
    module.addExport("Request", ScriptClass<qjs_fetch_Request>::define(ctx));
    module.addExport("Response", ScriptClass<qjs_fetch_Response>::define(ctx));
    module.addExport("Proxy", ScriptClass<Proxy>::define(ctx));
}
