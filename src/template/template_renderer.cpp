/*
 * Renders one template text with a request's variables and turns every failure into a logged
 * message with a -1 result. The data tree is built from the variables, and the engine environment
 * gets trimmed block syntax, the "#~#" line statement prefix, the service's callbacks and an
 * include reader bound to the resolved scope. Parsed trees come from a process-wide cache keyed by
 * the template text when possible. Rendering goes into a local string, so output is set only at
 * the end.
 */
#include "template/template_renderer.h"

#include "common/file.h"
#include "common/log.h"
#include "template/template_cache.h"
#include "template/template_callbacks.h"
#include "template/template_data.h"
#include "template/template_engine.h"
#include "template/template_scope.h"

#include <filesystem>
#include <optional>

namespace {

using nlohmann::json;

// The canonical template directory; empty for no scope test, nothing when
// the directory cannot be resolved.
std::optional<std::string> resolveScope(const std::string &includeScope)
{
    // Canonicalizing fails for a directory that does not exist; the error is logged and becomes a
    // scope that refuses every include.
    if (includeScope.empty())
        return std::string();
    try {
        return std::filesystem::canonical(includeScope).string();
    } catch (const std::exception &e) {
        logMessage(0, e.what(), LOG_LEVEL_ERROR);
        return std::nullopt;
    }
}

// The include callback: a sibling directory whose name merely begins with
// the scope's name is out of scope, and so is everything when the scope
// could not be resolved.
std::string readInclude(const std::string &name, const std::optional<std::string> &scope)
{
    std::string outOfScope = "access denied when trying to include '" + name + "': out of scope";
    if (!scope)
        throw TemplateError(TemplateErrorKind::File, outOfScope);
    std::string path;
    try {
        // The name is resolved from the working directory, so a missing file fails here with the
        // filesystem library's message.
        path = std::filesystem::canonical(name).string();
    } catch (const std::exception &e) {
        throw TemplateError(TemplateErrorKind::File, e.what());
    }
    // An empty scope skips the test and allows any file.
    if (!scope->empty() && !isInsideDirectory(path, *scope))
        throw TemplateError(TemplateErrorKind::File, outOfScope);
    return fileGet(name, true);
}

TemplateCache &parsedTemplates()
{
    // A function-local static is built once, even when several threads reach it first together.
    static TemplateCache cache(32, 1024 * 1024);
    return cache;
}

} // namespace

int render_template(const std::string &content, const template_args &vars, std::string &output,
                    const std::string &include_scope, const TemplateSettings &settings)
{
    std::optional<std::string> scope = resolveScope(include_scope);
    try {
        json data = buildTemplateData(vars);
        TemplateEnvironment environment;
        environment.syntax.trim_blocks = true;
        environment.syntax.lstrip_blocks = true;
        environment.syntax.line_statement_prefix = "#~#";
        addTemplateCallbacks(environment, data, settings);
        // The lambda holds scope by reference, and scope lives until this function returns, longer
        // than the environment.
        environment.setIncludeCallback([&scope](const std::string &name) { return readInclude(name, scope); });
        std::shared_ptr<const Template> parsed = parsedTemplates().find(content);
        if (parsed == nullptr) {
            parsed = environment.parse(content);
            // A tree built with includes carries the included files' text as read now, so only
            // trees without includes are stored under their text.
            if (!parsed->usedIncludeCallback)
                parsedTemplates().store(content, parsed);
        }
        std::string rendered;
        environment.render(*parsed, data, rendered);
        output = std::move(rendered);
        return 0;
    } catch (const std::exception &e) {
        // Errors from data building, parsing, callbacks and rendering all end here, and output is
        // replaced by the message.
        output = std::string("Template render failed! Reason: ") + e.what();
        logMessage(0, output, LOG_LEVEL_ERROR);
        return -1;
    }
}
