/*
 * Thin methods of the environment that forward to the parser and the renderer. Callbacks are kept
 * by name and argument count, and named templates by name.
 */
#include "template/template_engine.h"

#include "template/template_parser.h"
#include "template/template_render.h"

void TemplateEnvironment::addCallback(const std::string &name, int argumentCount, TemplateCallback callback)
{
    callbacks_[{name, argumentCount}] = std::move(callback);
}

void TemplateEnvironment::addTemplate(const std::string &name, const std::string &text)
{
    // The text is parsed at registration, so a bad template throws here. A template that others
    // include must be added before they are parsed. A repeated name replaces the earlier template.
    templates_[name] = parse(text);
}

std::shared_ptr<const Template> TemplateEnvironment::parse(const std::string &text) const
{
    return parseTemplate(text, *this);
}

void TemplateEnvironment::render(const Template &parsed, nlohmann::json &data, std::string &output) const
{
    renderTemplate(parsed, *this, data, output);
}

std::string TemplateEnvironment::render(const std::string &text, nlohmann::json &data) const
{
    std::string output;
    // The temporary pointer from parse keeps the tree alive until render returns.
    render(*parse(text), data, output);
    return output;
}

const TemplateCallback *TemplateEnvironment::findCallback(const std::string &name, size_t argumentCount) const
{
    // An exact count is tried first, then the any-count entry. Example: "or" with three arguments
    // falls through to the entry registered with kAnyArgumentCount.
    auto found = callbacks_.find({name, static_cast<int>(argumentCount)});
    if (found == callbacks_.end())
        found = callbacks_.find({name, kAnyArgumentCount});
    return found == callbacks_.end() ? nullptr : &found->second;
}

std::shared_ptr<const Template> TemplateEnvironment::findTemplate(const std::string &name) const
{
    auto found = templates_.find(name);
    return found == templates_.end() ? nullptr : found->second;
}
