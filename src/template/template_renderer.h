// Renders base configurations, external configurations and served
// templates: builds the data tree from a request's variables, sets up the
// template engine with the service's functions, and resolves includes only
// inside the template directory.
#pragma once

#include "template/template_callbacks.h"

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

// Renders content and returns 0 with output holding the result, or -1 with
// output holding "Template render failed! Reason: " and the error's text
// (also logged as an error). include_scope is the template directory: an
// include must name a file (relative to the working directory) whose
// canonical path is the directory's or lies below it; an empty scope allows
// every file; a scope that cannot be resolved refuses every include. A name
// that begins with "/" or contains ".." includes the empty text. Parsed
// templates without includes are kept by their text and reused. Safe for
// concurrent use.
int render_template(const std::string &content, const template_args &vars, std::string &output,
                    const std::string &include_scope, const TemplateSettings &settings);
