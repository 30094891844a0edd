/*
 * Formats each error's text once, when the error is built, and keeps the kind for callers to
 * branch on.
 */
#include "template/template_error.h"

namespace {

std::string errorText(TemplateErrorKind kind, const std::string &message, SourcePosition position)
{
    static const char *const kindNames[] = {"parser_error", "render_error", "file_error"};
    std::string text = "[inja.exception.";
    // Index follows the enum order Parser, Render, File.
    text += kindNames[static_cast<int>(kind)];
    text += "] ";
    if (position.line != 0)
        text += "(at " + std::to_string(position.line) + ":" + std::to_string(position.column) + ") ";
    return text + message;
}

} // namespace

TemplateError::TemplateError(TemplateErrorKind kind, const std::string &message, SourcePosition position)
    : std::runtime_error(errorText(kind, message, position)), kind_(kind)
{
}
