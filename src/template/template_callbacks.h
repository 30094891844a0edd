// The service's functions for templates: URL coding, trimming, regular
// expressions, prefix and suffix tests, boolean logic, number to text, links
// below the managed-configuration prefix, downloads, and three functions that
// write into the rendering's data tree.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

class TemplateEnvironment;

// What the functions read from the service's settings; the caller fills it
// from the settings record for one rendering.
struct TemplateSettings
{
    // "getLink" puts it before its argument.
    std::string managed_config_prefix;
    // "fetch" downloads through it ("SYSTEM", "NONE" or a proxy).
    std::string proxy_config;
    // "fetch" serves a cached copy up to this many seconds old (0: no cache).
    int32_t cache_config = 0;
};

// Registers the seventeen functions on environment. "set", "split" and
// "append" change data, and "getLink" and "fetch" read settings: both must
// outlive every rendering with the environment. A text argument of another
// JSON type fails the call with the JSON library's type error 302, an
// integer argument likewise.
void addTemplateCallbacks(TemplateEnvironment &environment, nlohmann::json &data, const TemplateSettings &settings);
