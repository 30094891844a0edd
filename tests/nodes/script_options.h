// Node options for the node tests: with or without a clean script context,
// and a prepared runtime and context shared by the request, which the test
// owns as a conversion request does.
#pragma once

#include "nodes/node_options.h"

inline void useCleanContext(NodeOptions &options, bool cleanContext)
{
    options.scripts.clean_context = cleanContext;
}

// Makes a prepared pair for options to borrow; the caller keeps it for as
// long as options is used.
[[nodiscard]] inline ScriptPair giveSharedScripts(NodeOptions &options)
{
    ScriptPair pair = makeScriptPair();
    options.scripts.may_run_scripts = true;
    borrowScriptPair(options.scripts, pair);
    return pair;
}
