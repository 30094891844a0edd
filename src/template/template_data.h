// The data tree of a rendering, built from its variables: "global",
// "request" (always, with "_args") and "local". Pure; safe for concurrent
// use.
#pragma once

#include "template/template_args.h"

#include <nlohmann/json.hpp>

// A new object with a member per non-empty map (template_args says how the
// entries are stored); keys that name no place are skipped.
nlohmann::json buildTemplateData(const template_args &vars);
