/*
 * Builds a template's tree of statements and expressions by recursive descent, resolving includes
 * and function names while parsing. parseTemplate creates a ParseSession; its parseInto lexes a
 * text and runs a fresh Parser over it. Includes fetched through the environment's callback
 * re-enter parseInto with the same session. The map of resolved names, the include depth and the
 * Template that receives the trees are therefore shared by the whole parse. Expressions descend
 * from or through and, not and comparison down to primary. Each level collects operands and passes
 * mayChangeData upward, so rendering can tell which parts may call callbacks.
 */
#include "template/template_parser.h"

#include "template/template_engine.h"
#include "template/template_lexer.h"

#include <map>
#include <set>

namespace {

// A built-in is chosen only when both its name and the exact argument count match, and only after
// no callback fits.
struct BuiltinFunction
{
    const char *name;
    size_t argumentCount;
    FunctionKind kind;
};

const BuiltinFunction builtinFunctions[] = {
    {"exists", 1, FunctionKind::Exists},
    {"default", 2, FunctionKind::Default},
    {"length", 1, FunctionKind::Length},
};

// True when rendering the block may call a callback, directly or through
// an include (whose tree may still be unfinished while this one is parsed).
bool blockMayChangeData(const Block &block)
{
    for (const Statement &statement : block) {
        if (statement.kind == StatementKind::Include || statement.mayChangeData ||
            (statement.expression != nullptr && statement.expression->mayChangeData))
            return true;
        // Branches hold if conditions and loop bodies, so nested blocks are searched recursively.
        for (const Branch &branch : statement.branches) {
            if ((branch.condition != nullptr && branch.condition->mayChangeData) || blockMayChangeData(branch.body))
                return true;
        }
    }
    return false;
}

// State shared by the parse of a template and of everything it includes.
struct ParseSession
{
    // result receives the trees of callback includes and keeps the named templates the parse
    // points into.
    const TemplateEnvironment &environment;
    Template &result;
    // Every include resolved so far, also those still being parsed.
    std::map<std::string, const TemplateTree *> includes;
    // Counts callback includes currently being parsed; it is checked against kMaxIncludeDepth
    // before each new one.
    int includeDepth = 0;

    void parseInto(const std::string &text, TemplateTree &tree);
};

class Parser
{
  public:
    // tokens must end with an End token, as tokenizeTemplate guarantees; peek and next rely on it.
    Parser(std::vector<Token> tokens, ParseSession &session) : tokens_(std::move(tokens)), session_(session) {}

    Block parseTemplate()
    {
        std::string end;
        Block body = parseBlock({}, end);
        return body;
    }

  private:
    const Token &peek(size_t ahead = 0) const
    {
        size_t at = pos_ + ahead;
        // Looking past the end returns the final End token.
        return at < tokens_.size() ? tokens_[at] : tokens_.back();
    }

    // Never advances past the last token, so after End every call keeps returning End.
    const Token &next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }

    bool atWord(const char *word, size_t ahead = 0) const
    {
        const Token &token = peek(ahead);
        return token.kind == TokenKind::Identifier && token.text == word;
    }

    [[noreturn]] void fail(const std::string &message, const Token &at) const
    {
        throw TemplateError(TemplateErrorKind::Parser, message, at.position);
    }

    [[noreturn]] void unexpected(const Token &at, const std::string &expected) const
    {
        fail("expected " + expected + ", got " + describeToken(at), at);
    }

    const Token &expect(TokenKind kind, const std::string &expected)
    {
        if (peek().kind != kind)
            unexpected(peek(), expected);
        return next();
    }

    std::string expectName(const std::string &expected) { return expect(TokenKind::Identifier, expected).text; }

    void expectStatementClose() { expect(TokenKind::StatementClose, "end of statement"); }

    void enter(const Token &at)
    {
        // Counts nested if, for, not and primary levels, so deep nesting stops with a parser error
        // before recursion grows further.
        if (++depth_ > kMaxNestingDepth)
            fail("template nested too deeply", at);
    }

    void leave() { --depth_; }

    // Statements up to one of the words in ends (stated in a statement tag);
    // end receives that word, the tokens after it are left to the caller.
    Block parseBlock(const std::set<std::string> &ends, std::string &end)
    {
        Block block;
        for (;;) {
            const Token &token = next();
            switch (token.kind) {
            case TokenKind::Text: {
                Statement text;
                text.kind = StatementKind::Text;
                text.position = token.position;
                text.text = token.text;
                block.push_back(std::move(text));
                break;
            }
            case TokenKind::ExpressionOpen: {
                Statement output;
                output.kind = StatementKind::Output;
                output.position = token.position;
                output.expression = parseExpressionTop();
                expect(TokenKind::ExpressionClose, "'}}'");
                block.push_back(std::move(output));
                break;
            }
            case TokenKind::StatementOpen: {
                const Token &word = peek();
                // Only an end word in the caller's set stops the block. The word is consumed; its
                // statement close, or an "if" after "else", is left to the caller.
                if (word.kind == TokenKind::Identifier && ends.count(word.text) != 0) {
                    end = next().text;
                    return block;
                }
                block.push_back(parseStatement());
                break;
            }
            case TokenKind::End:
                // The message names the set's last word in sort order; for elif, else and endif
                // that is "endif".
                if (!ends.empty())
                    fail("unexpected end of template, expected '" + *ends.rbegin() + "'", token);
                return block;
            default:
                // Closers and tag-internal tokens cannot start a block item.
                unexpected(token, "text or a tag");
            }
        }
    }

    Statement parseStatement()
    {
        const Token &word = peek();
        if (word.kind != TokenKind::Identifier)
            unexpected(word, "a statement");
        Statement statement;
        statement.position = word.position;
        std::string keyword = next().text;
        if (keyword == "if")
            parseIf(statement, word);
        else if (keyword == "for")
            parseFor(statement, word);
        else if (keyword == "set")
            parseSet(statement);
        else if (keyword == "include")
            parseInclude(statement);
        else
            fail("unknown statement '" + keyword + "'", word);
        return statement;
    }

    void parseIf(Statement &statement, const Token &at)
    {
        statement.kind = StatementKind::If;
        enter(at);
        std::unique_ptr<Expression> condition = parseExpressionTop();
        // Each pass closes the current if or elif tag, reads its body and stores a branch. "{% if
        // a %}x{% else if b %}y{% else %}z{% endif %}" gives branches (a, x), (b, y) and (null,
        // z).
        for (;;) {
            expectStatementClose();
            std::string end;
            Block body = parseBlock({"elif", "else", "endif"}, end);
            statement.branches.push_back({std::move(condition), std::move(body)});
            if (end == "endif")
                break;
            // "else if" is treated like "elif": the "if" is consumed and a new condition is read.
            if (end == "elif" || (end == "else" && atWord("if"))) {
                if (end == "else")
                    next();
                condition = parseExpressionTop();
                continue;
            }
            // A plain else takes a body with no condition and must be followed by endif.
            expectStatementClose();
            Block elseBody = parseBlock({"endif"}, end);
            statement.branches.push_back({nullptr, std::move(elseBody)});
            break;
        }
        // Closes the endif tag.
        expectStatementClose();
        leave();
    }

    void parseFor(Statement &statement, const Token &at)
    {
        statement.kind = StatementKind::For;
        enter(at);
        statement.text = expectName("a loop variable");
        // With two names, as in "for k, v in items", the first becomes key and the second the
        // value variable in text.
        if (peek().kind == TokenKind::Comma) {
            next();
            statement.key = statement.text;
            statement.text = expectName("a loop variable");
        }
        if (!atWord("in"))
            unexpected(peek(), "'in'");
        next();
        statement.expression = parseExpressionTop();
        expectStatementClose();
        std::string end;
        Block body = parseBlock({"endfor"}, end);
        // Recorded on the loop, so rendering can tell whether its body may call a callback or
        // reach an include.
        statement.mayChangeData = blockMayChangeData(body);
        statement.branches.push_back({nullptr, std::move(body)});
        expectStatementClose();
        leave();
    }

    void parseSet(Statement &statement)
    {
        statement.kind = StatementKind::Set;
        statement.text = expectName("a variable name");
        expect(TokenKind::Assign, "'='");
        statement.expression = parseExpressionTop();
        expectStatementClose();
    }

    void parseInclude(Statement &statement)
    {
        statement.kind = StatementKind::Include;
        // Only a string literal names an include, and it is resolved now, while parsing.
        const Token &nameToken = expect(TokenKind::String, "a template name in quotes");
        statement.included = resolveInclude(nameToken.text, nameToken);
        expectStatementClose();
    }

    const TemplateTree *resolveInclude(const std::string &name, const Token &at)
    {
        // A name already resolved in this session returns the same tree, even one still being
        // parsed, so a template that includes itself ends the recursion here.
        auto known = session_.includes.find(name);
        if (known != session_.includes.end())
            return known->second;
        // Named templates of the environment win over the callback. Their shared pointer is kept
        // in result so the returned tree pointer stays valid.
        if (std::shared_ptr<const Template> named = session_.environment.findTemplate(name)) {
            session_.result.named.push_back(named);
            return session_.includes[name] = &named->root;
        }
        const IncludeCallback &callback = session_.environment.includeCallback();
        // Without a callback the name cannot be resolved, and the error carries no position.
        if (!callback)
            throw TemplateError(TemplateErrorKind::File, "template '" + name + "' not found");
        if (session_.includeDepth >= kMaxIncludeDepth)
            throw TemplateError(TemplateErrorKind::Render, "includes nested deeper than 32 levels", at.position);
        session_.result.usedIncludeCallback = true;
        std::string text = callback(name);
        // The tree is registered before its text is parsed, so includes inside it that name it get
        // the unfinished tree instead of calling the callback again.
        TemplateTree &tree = session_.result.includes.emplace_back();
        session_.includes[name] = &tree;
        ++session_.includeDepth;
        session_.parseInto(text, tree);
        --session_.includeDepth;
        return &tree;
    }

    // Heap-allocated because statements and branches hold expressions by unique_ptr.
    std::unique_ptr<Expression> parseExpressionTop() { return std::make_unique<Expression>(parseOr()); }

    static Expression makeNode(ExpressionKind kind, const Token &at)
    {
        Expression node;
        node.kind = kind;
        node.position = at.position;
        return node;
    }

    static void addOperand(Expression &node, Expression operand)
    {
        // A node may change data when any of its operands may.
        node.mayChangeData = node.mayChangeData || operand.mayChangeData;
        node.operands.push_back(std::move(operand));
    }

    // "a or b or c" is one node with three operands.
    Expression parseChain(const char *word, ExpressionKind kind, Expression (Parser::*operand)())
    {
        // The node takes the position of its first operand's first token. A single operand comes
        // back unwrapped, so "a" stays a plain variable node.
        const Token &first = peek();
        Expression left = (this->*operand)();
        if (!atWord(word))
            return left;
        Expression node = makeNode(kind, first);
        addOperand(node, std::move(left));
        while (atWord(word)) {
            next();
            addOperand(node, (this->*operand)());
        }
        return node;
    }

    Expression parseOr() { return parseChain("or", ExpressionKind::Or, &Parser::parseAnd); }

    Expression parseAnd() { return parseChain("and", ExpressionKind::And, &Parser::parseNot); }

    Expression parseNot()
    {
        // not binds looser than comparison: "not a == b" is Not over the comparison, and "not not
        // a" nests two Not nodes.
        if (!atWord("not"))
            return parseComparison();
        const Token &at = next();
        enter(at);
        Expression node = makeNode(ExpressionKind::Not, at);
        addOperand(node, parseNot());
        leave();
        return node;
    }

    bool readComparisonOperator(ComparisonOperator &op)
    {
        static const std::pair<TokenKind, ComparisonOperator> symbols[] = {
            {TokenKind::Equal, ComparisonOperator::Equal},
            {TokenKind::NotEqual, ComparisonOperator::NotEqual},
            {TokenKind::Less, ComparisonOperator::Less},
            {TokenKind::LessEqual, ComparisonOperator::LessEqual},
            {TokenKind::Greater, ComparisonOperator::Greater},
            {TokenKind::GreaterEqual, ComparisonOperator::GreaterEqual},
        };
        for (const auto &symbol : symbols) {
            if (peek().kind == symbol.first) {
                next();
                op = symbol.second;
                return true;
            }
        }
        // Words are tried after symbols. "not" is taken only when "in" follows, so a lone "not" is
        // left unread.
        if (atWord("in")) {
            next();
            op = ComparisonOperator::In;
            return true;
        }
        if (atWord("not") && atWord("in", 1)) {
            next();
            next();
            op = ComparisonOperator::NotIn;
            return true;
        }
        return false;
    }

    Expression parseComparison()
    {
        const Token &first = peek();
        Expression left = parsePrimary();
        ComparisonOperator op;
        if (!readComparisonOperator(op))
            return left;
        Expression node = makeNode(ExpressionKind::Comparison, first);
        addOperand(node, std::move(left));
        // Chained comparisons share one node. "a < b <= c" has operands a, b, c and operators <,
        // <=, always one fewer operator than operands.
        do {
            node.operators.push_back(op);
            addOperand(node, parsePrimary());
        } while (readComparisonOperator(op));
        return node;
    }

    Expression parsePrimary()
    {
        const Token &token = next();
        enter(token);
        Expression node = makeNode(ExpressionKind::Literal, token);
        switch (token.kind) {
        case TokenKind::Number:
            node.literal = parseNumber(token.text, token);
            break;
        // A minus sign is allowed only before a number literal and folds into it: "- 3" becomes
        // the literal -3.
        case TokenKind::Minus:
            if (peek().kind != TokenKind::Number)
                unexpected(peek(), "a number after '-'");
            node.literal = parseNumber("-" + next().text, token);
            break;
        case TokenKind::String:
            node.literal = token.text;
            break;
        case TokenKind::LeftParen:
            // The parenthesised expression replaces the node, position included.
            node = parseOr();
            expect(TokenKind::RightParen, "')'");
            break;
        case TokenKind::LeftBracket:
            node.kind = ExpressionKind::ArrayLiteral;
            parseList(node, TokenKind::RightBracket, "']'");
            break;
        case TokenKind::Identifier:
            parseName(node, token);
            break;
        default:
            unexpected(token, "a value");
        }
        leave();
        return node;
    }

    // The lexer's spelling is JSON's apart from leading zeros and numbers
    // beyond a double's range, which JSON's reader refuses.
    nlohmann::json parseNumber(const std::string &spelling, const Token &at) const
    {
        // With exceptions off, parse returns a discarded value on failure. So "007" ends in
        // "invalid number 007".
        nlohmann::json number = nlohmann::json::parse(spelling, nullptr, false);
        if (number.is_discarded())
            fail("invalid number " + spelling, at);
        return number;
    }

    // Comma-separated expressions up to close, which is consumed.
    void parseList(Expression &node, TokenKind close, const char *closeText)
    {
        // An empty list is accepted. A trailing comma is not, because the item after it must be a
        // value.
        if (peek().kind == close) {
            next();
            return;
        }
        for (;;) {
            addOperand(node, parseOr());
            if (peek().kind == close) {
                next();
                return;
            }
            expect(TokenKind::Comma, std::string("',' or ") + closeText);
        }
    }

    void parseName(Expression &node, const Token &token)
    {
        static const std::map<std::string, nlohmann::json> constants = {
            {"true", true},    {"True", true},    {"false", false},  {"False", false},
            {"null", nullptr}, {"None", nullptr}, {"none", nullptr},
        };
        // A '(' makes any name a call. This is checked before constants, so true() is looked up as
        // a function.
        if (peek().kind == TokenKind::LeftParen) {
            next();
            node.kind = ExpressionKind::Call;
            node.name = token.text;
            parseList(node, TokenKind::RightParen, "')'");
            resolveFunction(node, token);
            return;
        }
        auto constant = constants.find(token.text);
        if (constant != constants.end()) {
            node.literal = constant->second;
            return;
        }
        node.kind = ExpressionKind::Variable;
        node.name = token.text;
        node.path.push_back(token.text);
        // Each dot adds one path piece: "user.items.0" gives path user, items, 0 and name
        // "user.items.0".
        while (peek().kind == TokenKind::Dot) {
            next();
            const Token &piece = next();
            if (piece.kind != TokenKind::Identifier && piece.kind != TokenKind::Number)
                unexpected(piece, "a name after '.'");
            node.path.push_back(piece.text);
            node.name += "." + piece.text;
        }
    }

    void resolveFunction(Expression &node, const Token &at)
    {
        // Callbacks match by name and argument count and take precedence over built-ins, so a
        // one-argument callback named length hides the built-in. length(a, b) with no two-argument
        // callback of that name fails below.
        if (session_.environment.findCallback(node.name, node.operands.size()) != nullptr) {
            node.function = FunctionKind::Callback;
            node.mayChangeData = true;
            return;
        }
        for (const BuiltinFunction &builtin : builtinFunctions) {
            if (node.name == builtin.name && node.operands.size() == builtin.argumentCount) {
                node.function = builtin.kind;
                return;
            }
        }
        fail("unknown function " + node.name, at);
    }

    // Never modified after construction, so token references from peek and next stay valid for the
    // parser's lifetime.
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    int depth_ = 0;
    // Shared with every parser of the same parse.
    ParseSession &session_;
};

void ParseSession::parseInto(const std::string &text, TemplateTree &tree)
{
    // Each text gets its own tokens and Parser, while the shared session gives includes the same
    // map, depth and result.
    Parser parser(tokenizeTemplate(text, environment.syntax), *this);
    tree.body = parser.parseTemplate();
}

} // namespace

std::shared_ptr<const Template> parseTemplate(const std::string &text, const TemplateEnvironment &environment)
{
    auto result = std::make_shared<Template>();
    // The session starts with no resolved includes and depth 0. A thrown TemplateError propagates,
    // and the partly built result is released with it.
    ParseSession session{environment, *result, {}, 0};
    session.parseInto(text, result->root);
    return result;
}
