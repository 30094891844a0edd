/*
 * Builds prepared runtime-and-context pairs, points a request's borrowed record at one, and picks
 * the context each script use runs in: a fresh pair of its own under clean_context, else the
 * shared pair when both its parts exist.
 */
#include "nodes/script_use.h"

#include "common/file.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "script/script_host.h"

ScriptPair &ScriptPair::operator=(ScriptPair &&other) noexcept
{
    // Releases the old context before its runtime; a member-wise move would replace runtime first
    // and leave the old context outliving it.
    context.reset();
    runtime = std::move(other.runtime);
    context = std::move(other.context);
    return *this;
}

ScriptPair makeScriptPair(ScriptBudget *budget)
{
    ScriptPair pair;
    pair.runtime = std::make_unique<ScriptRuntime>();
    if (budget)
        budget->limit(*pair.runtime);
    prepareScriptRuntime(*pair.runtime);
    pair.context = std::make_unique<ScriptContext>(*pair.runtime);
    prepareScriptContext(*pair.context);
    return pair;
}

void borrowScriptPair(RequestScripts &scripts, const ScriptPair &pair)
{
    scripts.runtime = pair.runtime.get();
    scripts.context = pair.context.get();
}

ScriptUse::ScriptUse(const RequestScripts &scripts)
{
    if (scripts.clean_context) {
        own_ = makeScriptPair(scripts.budget);
        context_ = own_.context.get();
    } else if (scripts.runtime && scripts.context) {
        context_ = scripts.context;
    }
}

bool mayRunScriptStep(bool mayRunScripts, const std::string &step)
{
    if (!mayRunScripts)
        logMessage(0, step + " skipped: this request may not run scripts.", LOG_LEVEL_WARNING);
    return mayRunScripts;
}

std::string loadScriptText(const std::string &script, bool scopeLimit)
{
    // substr(5) drops the five bytes of "path:", so "path:sort.js" reads the file sort.js.
    if (startsWith(script, "path:"))
        return fileGet(script.substr(5), scopeLimit);
    return script;
}
