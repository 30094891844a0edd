// The context one script step of a conversion runs in, and the rules every
// step shares: which requests may run scripts, where a step's pair comes
// from, and how script texts are loaded.
#pragma once

#include "script/script_engine.h"

#include <memory>
#include <string>

// The context of one script use. With cleanContext a runtime and a context
// of its own are created and prepared for this use and released with the
// object, the context first; otherwise the request's shared pair is used,
// when both parts of it are at hand. Creating a pair of its own raises what
// the engine raises; nothing else throws.
class ScriptUse
{
  public:
    ScriptUse(ScriptRuntime *sharedRuntime, ScriptContext *sharedContext, bool cleanContext);
    ScriptUse(const ScriptUse &) = delete;
    ScriptUse &operator=(const ScriptUse &) = delete;

    // Null when there is none: the step is then passed over.
    ScriptContext *context() const { return context_; }

  private:
    std::unique_ptr<ScriptRuntime> ownRuntime_;
    std::unique_ptr<ScriptContext> ownContext_;
    ScriptContext *context_ = nullptr;
};

// Whether a script step may run for the request. When not, writes one
// warning naming the step ("Script link", "Sort script", ...), so that a
// script silently left out can still be traced.
bool mayRunScriptStep(bool mayRunScripts, const std::string &step);

// The script text of a rule or sort setting: with the "path:" prefix the
// content of the file after it (the empty text when it cannot be read, or
// with scopeLimit when the path is out of scope), otherwise the text itself.
std::string loadScriptText(const std::string &script, bool scopeLimit);
