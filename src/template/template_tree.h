// The parsed form of a template: a tree of statements and expressions that
// the renderer walks, once per rendering, without looking at the text again.
// A tree is never changed after parsing, so any number of threads may render
// one at the same time.
#pragma once

#include "template/template_error.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <string>
#include <vector>

enum class ExpressionKind
{
    Literal,
    Variable,
    ArrayLiteral,
    Not,
    And,
    Or,
    Comparison,
    Call
};

enum class ComparisonOperator
{
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    In,
    NotIn
};

// The functions the engine itself knows; Callback is one of the
// environment's.
enum class FunctionKind
{
    Callback,
    Exists,
    Default,
    Length
};

struct Expression
{
    ExpressionKind kind = ExpressionKind::Literal;
    SourcePosition position;
    nlohmann::json literal;
    // Variable: the path's pieces ("a.b.0" gives a, b, 0) and the path as
    // written, for messages.
    std::vector<std::string> path;
    std::string name;
    // Call: what is called; name holds the function's name.
    FunctionKind function = FunctionKind::Callback;
    // Operands, arguments or elements, in order; Comparison has one more
    // operand than operators.
    std::vector<Expression> operands;
    std::vector<ComparisonOperator> operators;
    // True when evaluating this expression may call a callback, which may
    // change the data tree.
    bool mayChangeData = false;
};

struct TemplateTree;

enum class StatementKind
{
    Text,
    Output,
    If,
    For,
    Set,
    Include
};

struct Statement;
using Block = std::vector<Statement>;

// One "if" or "else if" branch; an "else" branch has no condition.
struct Branch
{
    std::unique_ptr<Expression> condition;
    Block body;
};

struct Statement
{
    StatementKind kind = StatementKind::Text;
    SourcePosition position;
    // Text: the output; Set: the variable's name; For: the value variable.
    std::string text;
    // For with two variables: the key variable (text holds the value one).
    std::string key;
    // Output, Set, For: the expression.
    std::unique_ptr<Expression> expression;
    // If: the branches in order; For: one branch holding the body.
    std::vector<Branch> branches;
    // For: rendering the body may call a callback (directly or through an
    // include), which may change the data the loop runs over.
    bool mayChangeData = false;
    // Include: the included tree, owned by the including template or by a
    // named template it keeps alive.
    const TemplateTree *included = nullptr;
};

struct TemplateTree
{
    Block body;
};

// A parsed template with every template it includes. Included trees live in
// `includes` (or in a named template held in `named`), so an include that
// refers back to a template still being parsed is a plain pointer and the
// whole set is freed together.
struct Template
{
    TemplateTree root;
    std::deque<TemplateTree> includes;
    std::vector<std::shared_ptr<const Template>> named;
    // True when an include was resolved through the environment's include
    // callback, so the tree depends on files read while parsing.
    bool usedIncludeCallback = false;
};
