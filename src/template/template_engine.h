// A small template engine over nlohmann::json data, for base configurations,
// external configurations and the other templates the service renders.
// An environment holds the settings, the callback functions and the named
// templates; parse turns a text into a tree once, and render walks that tree
// against a data tree as often as needed.
//
// The language, with Jinja's meaning wherever a case is not settled below:
// - "{{ expr }}" writes a value: a string as it is (no escaping, no quotes),
//   any other value as JSON text, so a boolean gives "true", not "True".
// - "{% stmt %}" statements: if / else if (or elif) / else / endif;
//   for x in expr / endfor (x over an array's elements or an object's keys,
//   "for k, v in object" over its members in key order) with the loop
//   object (loop.index from 1, loop.index0, loop.first, loop.last,
//   loop.length, and is_first / is_last as other names of first / last);
//   set name = expr; include "name" with a string literal.
// - "{# comment #}". A "-" just inside a tag's delimiter ("{%-", "-%}", ...)
//   removes all white space on that side of the tag.
// - A line that begins with the syntax's line-statement prefix is a
//   statement up to its line break, which it takes with it.
// - trim_blocks removes the blanks and tabs after a statement or comment tag
//   together with the line break that ends them, only when that line break is
//   there (Jinja removes only a line break right after the tag, but the
//   service's templates expect the blanks to go too); lstrip_blocks removes the blanks and tabs before such a tag when
//   nothing else stands between the line's start and the tag.
// - Expressions: string literals in double or single quotes with JSON's
//   escapes; integer and floating numbers (a "-" directly before one makes it
//   negative); true, false and null (also True, False, None, none); array
//   literals [a, b]; dotted paths a.b.0, read from the live data tree every
//   time, where a loop or set variable hides the data member of its name;
//   parentheses; function calls.
// - Precedence, loosest first: or, and, not, comparisons (==, !=, <, <=, >,
//   >=, in, not in; chained as in Jinja: a < b < c is a < b and b < c).
//   So "not a == b" is "not (a == b)".
// - and / or return the operand that decides, as in Jinja: "" or "x" is "x".
// - Truth: false, null, 0, 0.0, the empty string, array and object are false;
//   everything else is true.
// - == and != compare as JSON values (1 == 1.0, "1" != 1). The ordering
//   operators take two numbers or two strings (byte order); "in" tests a
//   substring, an array element or an object key. Anything else is a
//   render error.
// - Built-in functions: exists("a.b") (the path exists), default(expr,
//   fallback) (fallback when expr names a path that does not exist),
//   length(x) (characters of a UTF-8 string, elements of an array or
//   object). A callback of the same name and number of arguments comes first.
// - A call is resolved while parsing by name and number of arguments, then by
//   name among the callbacks that take any number; none is the parse error
//   "unknown function <name>".
// - A path that does not exist is a render error, outside exists() and
//   default().
// - Includes are resolved while parsing, also inside a branch that never
//   renders: first among the named templates, then through the include
//   callback, which returns the text; each name is read once per parse. An
//   included template sees the variables of the place that includes it; its
//   own set statements stay inside it, and so do those in a loop body.
//
// Limits, so that a hostile template fails with an error instead of taking
// the process down: statements and expressions nest at most 64 deep; includes
// at most 32 (deeper, or a template that includes itself, is a render error);
// a rendering may take 10,000,000 steps, where copying, comparing or
// measuring a value or passing it to a callback costs a step per element and
// per 16 bytes of text; its output may reach 64 MiB; a
// value built by an array literal may nest 128 deep.
//
// Errors are TemplateError (template_error.h), except that an exception of a
// callback passes through unchanged, so the JSON library's type errors keep
// their own text.
#pragma once

#include "template/template_lexer.h"
#include "template/template_tree.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A function a template may call. It receives the values of the call's
// arguments and returns the call's value; it may throw to fail the
// rendering.
using TemplateCallback = std::function<nlohmann::json(const std::vector<nlohmann::json> &arguments)>;

// Returns the text of the template an include names, or throws
// (TemplateError with the kind File for a name it refuses).
using IncludeCallback = std::function<std::string(const std::string &name)>;

// Any number of arguments, for addCallback.
constexpr int kAnyArgumentCount = -1;

// Build an environment on one thread; once built, parse and render are safe
// for concurrent use as long as the callbacks are.
class TemplateEnvironment
{
  public:
    TemplateSyntax syntax;

    // Registers callback under name for argumentCount arguments
    // (kAnyArgumentCount: any number); a later registration of the same
    // name and count replaces the earlier one.
    void addCallback(const std::string &name, int argumentCount, TemplateCallback callback);

    // Parses text and keeps it for includes of name. Throws as parse does.
    void addTemplate(const std::string &name, const std::string &text);

    void setIncludeCallback(IncludeCallback callback) { includeCallback_ = std::move(callback); }

    // The parsed template. Throws TemplateError for a syntax error, an
    // unknown function, an include that cannot be resolved, or nesting
    // beyond the limits; the include callback's own exceptions pass through.
    std::shared_ptr<const Template> parse(const std::string &text) const;

    // Renders the template against data and appends the result to output.
    // Callbacks may change data while it renders; later reads see the
    // change. Throws TemplateError (render_error) for a missing variable, a
    // wrong operand or a limit; a callback's exceptions pass through. On an
    // exception output holds a partial result.
    void render(const Template &parsed, nlohmann::json &data, std::string &output) const;

    // parse and render in one, for templates used once.
    std::string render(const std::string &text, nlohmann::json &data) const;

    // The callback for a call with that many arguments, or null.
    const TemplateCallback *findCallback(const std::string &name, size_t argumentCount) const;
    // The named template, or null.
    std::shared_ptr<const Template> findTemplate(const std::string &name) const;
    const IncludeCallback &includeCallback() const { return includeCallback_; }

  private:
    std::map<std::pair<std::string, int>, TemplateCallback> callbacks_;
    std::map<std::string, std::shared_ptr<const Template>> templates_;
    IncludeCallback includeCallback_;
};
