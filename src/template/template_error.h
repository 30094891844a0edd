// The one error type of the template engine. Its text names the kind first,
// in the form operators already know from the texts the service answers
// with: "[inja.exception.<kind>] " + "(at <line>:<column>) " when the error
// has a place in a template + the message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

enum class TemplateErrorKind
{
    Parser, // the template text is not valid
    Render, // the template is valid, but rendering it against the data failed
    File    // an include could not be resolved
};

// A place in a template's text; line and column count from 1, 0 for none.
struct SourcePosition
{
    uint32_t line = 0;
    uint32_t column = 0;
};

class TemplateError : public std::runtime_error
{
  public:
    TemplateError(TemplateErrorKind kind, const std::string &message, SourcePosition position = {});

    TemplateErrorKind kind() const { return kind_; }

  private:
    TemplateErrorKind kind_;
};
