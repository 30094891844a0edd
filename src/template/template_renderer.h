// Renders base configurations, external configurations and served
// templates: builds the data tree from a request's variables, sets up the
// template engine with the service's functions, and resolves includes only
// inside the template directory.
#pragma once

#include "template/template_args.h"

#include <string>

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
