// What a rendering takes from its caller: the request's variables and the
// few settings the template functions read. Plain records, so that callers
// need not see the template engine or the JSON library.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The variables of one rendering. Each map becomes a member of the data tree
// ("global", "request", "local"), its entries stored with setByDottedKey in
// key order; "request" also gets "_args", the request map written back as
// "key=value&key&..." (an entry with an empty value adds its key alone and
// is no member of "request").
struct template_args
{
    std::map<std::string, std::string> global_map;
    std::map<std::string, std::string> request_map;
    std::map<std::string, std::string> local_map;
};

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
    // "fetch" connects to public addresses only (see FetchOptions): set when
    // a stranger chose the template.
    bool public_addresses_only = false;
};
