// The global functions every prepared script context has, with their
// declared parameter counts:
//   makeDataURI(text, base64)  "data:text/plain;base64," + base64 of text, or
//                              "data:text/plain," + text unescaped
//   fetch(request)             one HTTP exchange (scriptFetch below)
//   atob(text)                 base64 ENCODING of text (standard, padded)
//   btoa(text, urlSafe)        base64 DECODING of text
//   time()                     the Unix time in whole seconds
//   sleep(milliseconds)        blocks the calling thread; returns null
//   msgbox(text, text, n)      converts its arguments, does nothing; -1
//   getUrlArg(text, key)       the value of key in a query-argument text
//   fileGet(path, scopeLimit)  the whole file, or "" (scopeLimit: no "/"
//                              start, no "..")
//   fileWrite(path, text, overwrite)  replaces or appends; fileWrite's result
// Texts take ECMAScript ToString of the argument (a missing one gives
// "undefined"), flags its truthiness, numbers ToInt32. A conversion that
// throws makes the function throw without doing anything.
#pragma once

#include "script/script_engine.h"

// Defines the ten functions above, in that order, as properties of the
// context's global object. Throws ScriptException when one cannot be defined.
void defineScriptGlobals(ScriptContext &context);

// The script function fetch. Builds a request from the properties headers,
// method, url, data, proxy and cookies of request (read in this order, each
// converted to text, headers from request.headers.headers), upper-cases the
// method and sends it with sendRequest: GET (POST when data is not empty),
// POST, HEAD or PATCH; the proxy text goes through unchanged. Answers a plain
// object { status_code, headers: { headers: { name: value } }, data, cookies }
// with the header lines of every response received. Any other method sends
// nothing and answers status_code 0 with everything else empty; a network
// failure answers the status sendRequest reports (0 when no response came)
// and empty data. Throws ScriptException (a TypeError for null or undefined
// request, or a failed conversion); never for network trouble. Blocks the
// calling thread for the whole exchange.
ScriptValue scriptFetch(JSContext *context, const ScriptValue &request);
