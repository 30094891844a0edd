// The core of our binding layer over QuickJS: an owned runtime, an owned
// context with its native modules, an owned value handle, the exception type
// that reports a pending script error, and evaluation of source text.
//
// A runtime and its context belong to the thread that created them. The
// context must be destroyed before its runtime, and every ScriptValue (and
// every object holding one) before the context it belongs to: the engine
// checks at runtime destruction that no value is left.
#pragma once

#include "quickjs.h"

#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Thrown when the engine reports an exception. The script error itself stays
// pending in the context; reportScriptError (script_host.h) takes it.
class ScriptException : public std::runtime_error
{
  public:
    explicit ScriptException(JSContext *context) : std::runtime_error("uncaught script exception"), context_(context) {}
    JSContext *context() const { return context_; }

  private:
    JSContext *context_;
};

// Owns one reference to a value of a context and drops it on destruction.
// Copies take a reference of their own.
class ScriptValue
{
  public:
    ScriptValue() = default;
    // Takes over the caller's reference; nothing is duplicated.
    ScriptValue(JSContext *context, JSValue value) : context_(context), value_(value) {}
    ScriptValue(const ScriptValue &other);
    ScriptValue(ScriptValue &&other) noexcept;
    ScriptValue &operator=(ScriptValue other) noexcept;
    ~ScriptValue();

    JSValueConst get() const { return value_; }
    JSContext *context() const { return context_; }
    // Hands the reference to the caller (usually the engine); the handle
    // becomes empty.
    JSValue release();

  private:
    JSContext *context_ = nullptr;
    JSValue value_ = JS_UNDEFINED;
};

// Owns value; throws ScriptException when it is the engine's exception marker.
ScriptValue checkedValue(JSContext *context, JSValue value);
// Throws ScriptException when an engine call returned a negative status.
void checkStatus(JSContext *context, int status);

// For a catch (...) block around native code called by the engine: turns
// the exception in flight into a pending script error and returns the
// engine's exception marker, so no C++ exception unwinds through engine
// frames. A ScriptException already has its error pending; std::bad_alloc
// becomes the engine's out-of-memory error; any other exception becomes an
// InternalError with its text.
JSValue pendingErrorFromCurrentException(JSContext *context) noexcept;

// QuickJS keeps a few process-wide variables without a lock: the class-id
// counter, and what the std and os modules write when a context first
// evaluates an import of them. Every step that may write them holds this.
std::mutex &engineGlobalsMutex();

class ScriptRuntime
{
  public:
    // Throws std::runtime_error("qjs: Cannot create runtime").
    ScriptRuntime();
    // Releases the std library's handler state when it is still installed,
    // then the runtime.
    ~ScriptRuntime();
    ScriptRuntime(const ScriptRuntime &) = delete;
    ScriptRuntime &operator=(const ScriptRuntime &) = delete;

    JSRuntime *get() const { return runtime_; }

    // The std library's handler state (timers, I/O and signal handlers,
    // worker pipes) lives in the runtime's opaque slot. Installing twice
    // or releasing twice does nothing.
    void installStdHandlers();
    void releaseStdHandlers();
    bool hasStdHandlers() const { return stdHandlers_; }

    // The engine asks handler from time to time while a script runs; true
    // interrupts the script with an uncatchable InternalError "interrupted".
    // An empty handler removes it. A handler that throws interrupts too.
    void setInterruptHandler(std::function<bool()> handler);

  private:
    static int onInterrupt(JSRuntime *runtime, void *opaque);

    JSRuntime *runtime_;
    bool stdHandlers_ = false;
    std::function<bool()> interruptHandler_;
};

class ScriptContext;

// A native module of one context: its name and its exports, in the order
// they were added. The exports are handed to the engine when a script first
// imports the module.
class ScriptModule
{
  public:
    ScriptModule(JSModuleDef *definition, std::string name) : definition_(definition), name_(std::move(name)) {}

    const std::string &name() const { return name_; }
    // REQUIRES: the module has not been imported yet. Throws ScriptException.
    void addExport(const std::string &name, ScriptValue value);

  private:
    friend class ScriptContext;

    JSModuleDef *definition_;
    std::string name_;
    std::vector<std::pair<std::string, ScriptValue>> exports_;
};

class ScriptContext
{
  public:
    // Throws std::runtime_error("qjs: Cannot create context").
    explicit ScriptContext(ScriptRuntime &runtime);
    // Drops the native modules' exports, then the context.
    ~ScriptContext();
    ScriptContext(const ScriptContext &) = delete;
    ScriptContext &operator=(const ScriptContext &) = delete;

    JSContext *get() const { return context_; }
    ScriptRuntime &runtime() const { return runtime_; }

    // Declares a native module that scripts can import by name. Throws
    // ScriptException when the engine cannot create it.
    ScriptModule &addModule(const std::string &name);

  private:
    static int initModule(JSContext *context, JSModuleDef *definition);

    ScriptRuntime &runtime_;
    JSContext *context_;
    std::list<ScriptModule> modules_;
};

enum class ScriptSourceKind
{
    Global,
    Module
};

// Evaluates source as global code (returning its completion value) or as a
// module registered under fileName (returning undefined; other modules can
// import it by that name). Throws ScriptException when it throws.
ScriptValue evaluateScript(ScriptContext &context, const std::string &source, const std::string &fileName,
                           ScriptSourceKind kind);
