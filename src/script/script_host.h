// Prepares the runtime and context user scripts run in, reports their
// uncaught errors and finishes a context. Every user of scripts follows the
// same life:
//   ScriptRuntime runtime;            prepareScriptRuntime(runtime);
//   ScriptContext context(runtime);   prepareScriptContext(context);
//   ... evaluate and call; on ScriptException: reportScriptError(context) ...
//   finishScriptContext(context);     (scheduled tasks only)
//   destroy the context, then the runtime.
// A prepared context has the modules "std", "os", "<require>",
// "interUtils" and "<import>", the std library's globals (console.log,
// print, __loadScript, scriptArgs = []), the globals of script_globals.h,
// and the global names Request, Response, Headers, std, os and require.
//
// Runtimes and contexts are per thread; any number of threads may prepare
// their own at the same time.
#pragma once

#include "script/script_engine.h"

// Installs the std library's handler state and makes its file loader the
// runtime's module loader (a name starting with "." resolves against the
// importing module, any other name is used as it is). Call once, right
// after creating the runtime.
void prepareScriptRuntime(ScriptRuntime &runtime);

// Sets up a new context. Returns 0, or 1 when a step failed: its error has
// been written by reportScriptError and the later steps were skipped,
// leaving the context as far as it got. REQUIRES: prepareScriptRuntime ran
// on the context's runtime and finishScriptContext has not (the os module
// needs the std handler state).
int prepareScriptContext(ScriptContext &context);

// Writes the pending exception as text and a line end to the standard error
// stream, then its "stack" property the same way when that is truthy, and
// clears it. Never throws: a value without a text form (a Symbol, an object
// whose toString throws) is written as a fixed placeholder, and a stack that
// cannot be read is left out.
void reportScriptError(ScriptContext &context);

// Runs the std library's event loop: pending jobs, then timers and I/O
// handlers, until nothing is left (an exception inside one is written to the
// error stream), then releases the runtime's std handler state. Returns 0.
// Afterwards only the destruction of context and runtime may follow.
int finishScriptContext(ScriptContext &context);
