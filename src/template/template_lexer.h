// The template engine's lexer: cuts a template's text into literal text and
// the tokens of its tags, and applies the whitespace rules on the way, so
// the parser never sees a blank that the output must not contain. Pure
// function; safe for concurrent use.
#pragma once

#include "template/template_error.h"

#include <string>
#include <vector>

// The whitespace and line-statement settings of an environment.
struct TemplateSyntax
{
    // Remove the first line break after a statement or comment tag, with the
    // blanks and tabs before it.
    bool trim_blocks = false;
    // Remove the blanks and tabs between a line's start and a statement or
    // comment tag.
    bool lstrip_blocks = false;
    // A line that begins with this text is a statement; empty for none.
    std::string line_statement_prefix;
};

enum class TokenKind
{
    Text, // literal output; text holds it
    ExpressionOpen,
    ExpressionClose,
    StatementOpen, // also the start of a line statement
    StatementClose,
    Identifier,
    Number, // text holds the spelling
    String, // text holds the decoded value
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Assign,
    LeftParen,
    RightParen,
    LeftBracket,
    RightBracket,
    Comma,
    Dot,
    Minus,
    End // after the last token
};

struct Token
{
    TokenKind kind;
    std::string text;
    SourcePosition position;
};

// The tokens of source, ending with one End token. Comments are dropped.
// Throws TemplateError (parser_error) for an unterminated tag or string, an
// invalid escape or a character that starts no token.
std::vector<Token> tokenizeTemplate(const std::string &source, const TemplateSyntax &syntax);

// How a token is written in messages ("'=='", "end of template", ...).
std::string describeToken(const Token &token);
