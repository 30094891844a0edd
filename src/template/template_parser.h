// The template engine's parser: turns the lexer's tokens into the tree of
// template_tree.h, resolving function calls and includes against an
// environment. Safe for concurrent use when the environment's include
// callback is.
#pragma once

#include "template/template_tree.h"

#include <memory>
#include <string>

class TemplateEnvironment;

// How deep statements and expressions may nest, and includes may chain.
constexpr int kMaxNestingDepth = 64;
constexpr int kMaxIncludeDepth = 32;

// The parsed template; throws as TemplateEnvironment::parse describes.
std::shared_ptr<const Template> parseTemplate(const std::string &text, const TemplateEnvironment &environment);
