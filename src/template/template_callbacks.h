// The service's functions for templates: URL coding, trimming, regular
// expressions, prefix and suffix tests, boolean logic, number to text, links
// below the managed-configuration prefix, downloads, and three functions that
// write into the rendering's data tree.
#pragma once

#include "template/template_args.h"

#include <nlohmann/json.hpp>

class TemplateEnvironment;

// Registers the seventeen functions on environment. "set", "split" and
// "append" change data, and "getLink" and "fetch" read settings: both must
// outlive every rendering with the environment. A text argument of another
// JSON type fails the call with the JSON library's type error 302, an
// integer argument likewise.
void addTemplateCallbacks(TemplateEnvironment &environment, nlohmann::json &data, const TemplateSettings &settings);
