// Writer options for the node tests: settings with or without a clean script
// context, and a prepared runtime and context shared by the request.
#pragma once

#include "generator/writer_options.h"
#include "script/script_host.h"

#include <memory>

inline void useCleanContext(WriterOptions &options, bool cleanContext)
{
    auto settings = std::make_shared<PreferenceSettings>(*currentPreferences());
    settings->script_clean_context = cleanContext;
    options.settings = settings;
}

inline void giveSharedScripts(WriterOptions &options)
{
    options.may_run_scripts = true;
    options.script_runtime = std::make_unique<ScriptRuntime>();
    prepareScriptRuntime(*options.script_runtime);
    options.script_context = std::make_unique<ScriptContext>(*options.script_runtime);
    prepareScriptContext(*options.script_context);
}
