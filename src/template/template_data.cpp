/*
 * Builds a rendering's data tree from the three variable maps. "global" and "local" appear only
 * for non-empty maps. "request" is created as null and becomes an object when "_args" is stored.
 * std::map walks its keys in sorted order. Example: request entries a=1 and b= give _args "a=1&b"
 * and request.a "1".
 */
#include "template/template_data.h"

#include "template/dotted_key.h"

using nlohmann::json;

json buildTemplateData(const template_args &vars)
{
    json data = json::object();
    if (!vars.global_map.empty()) {
        json &global = data["global"];
        for (const auto &[key, value] : vars.global_map)
            setByDottedKey(global, key, value);
    }
    json &request = data["request"];
    std::string args;
    for (const auto &[key, value] : vars.request_map) {
        args += key;
        if (!value.empty()) {
            args += "=" + value;
            setByDottedKey(request, key, value);
        }
        args += '&';
    }
    // Drops the trailing "&". An empty map leaves "_args" as the empty string.
    if (!args.empty())
        args.pop_back();
    setByDottedKey(request, "_args", args);
    if (!vars.local_map.empty()) {
        json &local = data["local"];
        for (const auto &[key, value] : vars.local_map)
            setByDottedKey(local, key, value);
    }
    return data;
}
