// The classes of the native module "interUtils": Headers, Request and
// Response, records for HTTP exchanges written in script (see the global
// fetch in script_globals.h), and Proxy, a node record. Their properties and
// their conversions:
//   Headers   headers (header object); append(name, value), parse(text)
//   Request   method, url, proxy, data, cookies (texts); headers (headers record)
//   Response  code (int32); data, cookies (texts); headers (headers record)
//   Proxy     every field of the node record except SnellVersion and
//             ServerName, in the record's order, under the field's name
// A header object is a new plain object { name: value } in the map's order on
// every read; a headers record reads as { headers: <header object> } and is
// written from the property headers of the assigned object. A three-state
// flag reads as { value, isDefined } and is written from an object of that
// form; anything else makes it Undef.
#pragma once

#include "common/header_map.h"
#include "common/tri_state.h"
#include "parser/proxy.h"
#include "script/script_class.h"

#include <cstdint>
#include <string>

struct qjs_fetch_Headers
{
    HeaderMap headers;
};

struct qjs_fetch_Request
{
    std::string method = "GET";
    std::string url;
    std::string proxy;
    qjs_fetch_Headers headers;
    std::string cookies;
    std::string postdata;
};

struct qjs_fetch_Response
{
    int32_t code = 200;
    std::string data;
    std::string cookies;
    qjs_fetch_Headers headers;
};

// Replaces every entry of headers by the "name: value" lines of text. Lines
// split at CR and LF; a line without ":" is skipped; the name is the text
// before the first ":", and the value starts two characters after it (one
// blank is assumed), or is empty when the colon ends the line.
void parseHeaderText(HeaderMap &headers, const std::string &text);

// The own string-keyed properties of value (enumerable or not), each
// converted to text; empty for a value that is not an object. Throws
// ScriptException when a property read or conversion throws.
HeaderMap headerMapFromObject(JSContext *context, JSValueConst value);

template <> struct ScriptConversion<HeaderMap>
{
    static JSValue toScript(JSContext *context, const HeaderMap &headers);
    static HeaderMap fromScript(JSContext *context, JSValueConst value) { return headerMapFromObject(context, value); }
};

template <> struct ScriptConversion<qjs_fetch_Headers>
{
    static JSValue toScript(JSContext *context, const qjs_fetch_Headers &record);
    static qjs_fetch_Headers fromScript(JSContext *context, JSValueConst value);
};

template <> struct ScriptConversion<TriState>
{
    static JSValue toScript(JSContext *context, TriState flag);
    static TriState fromScript(JSContext *context, JSValueConst value);
};

// The ProxyKind number, without a range check.
template <> struct ScriptConversion<ProxyKind>
{
    static JSValue toScript(JSContext *context, ProxyKind kind)
    {
        return JS_NewInt32(context, static_cast<int32_t>(kind));
    }
    static ProxyKind fromScript(JSContext *context, JSValueConst value)
    {
        return static_cast<ProxyKind>(ScriptConversion<int32_t>::fromScript(context, value));
    }
};

template <> const ScriptClassSpec<qjs_fetch_Headers> &scriptClassSpec<qjs_fetch_Headers>();
template <> const ScriptClassSpec<qjs_fetch_Request> &scriptClassSpec<qjs_fetch_Request>();
template <> const ScriptClassSpec<qjs_fetch_Response> &scriptClassSpec<qjs_fetch_Response>();
// The accessors of the node class, in the order of the node record's fields.
template <> const ScriptClassSpec<Proxy> &scriptClassSpec<Proxy>();

// Defines the four classes in the context and adds their constructors to
// module, in the order Headers, Request, Response, Proxy, each exported under
// its class name. Throws ScriptException.
void addScriptClasses(ScriptContext &context, ScriptModule &module);
