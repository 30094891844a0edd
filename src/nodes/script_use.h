// The scripts of one conversion request: the shared runtime and context the
// request owns, the record through which every script step borrows them, the
// context one step runs in, and how script texts are loaded.
#pragma once

#include "script/script_budget.h"
#include "script/script_engine.h"

#include <memory>
#include <string>

// A runtime and its context. The conversion request owns one for its whole
// length when it shares a pair among its steps (an authorized request whose
// settings ask for no clean context), so that what one script defines stays
// visible to the later ones. The context is declared last so that it is
// destroyed before its runtime; assigning another pair likewise releases the
// old context before the old runtime.
struct ScriptPair
{
    ScriptPair() = default;
    ScriptPair(ScriptPair &&) = default;
    ScriptPair &operator=(ScriptPair &&other) noexcept;

    std::unique_ptr<ScriptRuntime> runtime;
    std::unique_ptr<ScriptContext> context;
};

// A runtime and a context, both prepared (script_host.h), the runtime
// limited by budget when one is given. A context that was only partly
// prepared is still handed out: its error has been reported, and what the
// script needs may be there. Throws what the engine throws.
ScriptPair makeScriptPair(ScriptBudget *budget = nullptr);

// How the script steps of one request (intake, group filters, renaming,
// emoji, sorting) reach their scripts. Borrows the request's pair; the
// owner keeps it alive for as long as any record that borrows it is used.
struct RequestScripts
{
    // The request's shared pair; both null when it has none.
    ScriptRuntime *runtime = nullptr;
    ScriptContext *context = nullptr;
    // Whether the request may run scripts at all. The conversion endpoint
    // decides; when false every script step is skipped with a warning.
    bool may_run_scripts = false;
    // The settings' script_clean_context: every script use makes a pair of
    // its own instead of using the shared one.
    bool clean_context = false;
    // Bounds the pairs made for single uses (the shared pair is limited when
    // it is made); null for none. The request owns it for its whole length.
    ScriptBudget *budget = nullptr;
};

// Points scripts at pair (whose parts may be null).
void borrowScriptPair(RequestScripts &scripts, const ScriptPair &pair);

// The context of one script use. With clean_context a runtime and a context
// of its own are created and prepared for this use, limited by the budget,
// and released with the object, the context first; otherwise the request's shared pair is used,
// when both parts of it are at hand. Creating a pair of its own raises what
// the engine raises; nothing else throws.
class ScriptUse
{
  public:
    explicit ScriptUse(const RequestScripts &scripts);
    ScriptUse(const ScriptUse &) = delete;
    ScriptUse &operator=(const ScriptUse &) = delete;

    // Null when there is none: the step is then passed over.
    ScriptContext *context() const { return context_; }

  private:
    ScriptPair own_;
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
