// The template engine's renderer: walks a parsed tree against a data tree
// and appends the output. Each call keeps its own state, so any number of
// threads may render the same tree at once (with data trees of their own).
#pragma once

#include "template/template_tree.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

class TemplateEnvironment;

// The limits of one rendering (see template_engine.h).
constexpr size_t kMaxRenderSteps = 10000000;
constexpr size_t kMaxRenderOutput = 64 * 1024 * 1024;
constexpr size_t kMaxValueDepth = 128;

// Renders parsed into output; throws as TemplateEnvironment::render says.
void renderTemplate(const Template &parsed, const TemplateEnvironment &environment, nlohmann::json &data,
                    std::string &output);
