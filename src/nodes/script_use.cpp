#include "nodes/script_use.h"

#include "common/file.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "script/script_host.h"

ScriptUse::ScriptUse(ScriptRuntime *sharedRuntime, ScriptContext *sharedContext, bool cleanContext)
{
    if (cleanContext) {
        ownRuntime_ = std::make_unique<ScriptRuntime>();
        prepareScriptRuntime(*ownRuntime_);
        ownContext_ = std::make_unique<ScriptContext>(*ownRuntime_);
        // A context that was only partly prepared is still used: its error
        // has been reported, and what the script needs may be there.
        prepareScriptContext(*ownContext_);
        context_ = ownContext_.get();
    } else if (sharedRuntime && sharedContext) {
        context_ = sharedContext;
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
    if (startsWith(script, "path:"))
        return fileGet(script.substr(5), scopeLimit);
    return script;
}
