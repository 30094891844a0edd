/*
 * Scans a template once from left to right, cutting it into literal text and the tokens of its
 * tags. run finds the next tag opener or line-statement start. It emits the literal text before
 * it, trimmed as the coming tag or the settings require. It then reads the tag through readTag and
 * readTokens, which hand each token to the identifier, number, string or operator reader. After a
 * closer, skipAfterClose drops whitespace before the next search begins. Positions come from
 * positionAt, which keeps a running line count and so needs offsets in non-decreasing order;
 * failures throw parser TemplateErrors at the start of the failing tag or token.
 */
#include "template/template_lexer.h"

#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || isDigit(c);
}

// Encodes a code point as one to four UTF-8 bytes. For example, 0xE9 gives 0xC0|3 = 0xC3 and then
// 0x80|0x29 = 0xA9. Values from 0xD800 up take the three-byte branch like any other value below
// 0x10000.
void appendUtf8(std::string &out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Which kind of tag starts at a found offset; it decides the open token, the closer and which
// whitespace rules apply.
enum class TagKind
{
    Expression,
    Statement,
    Comment,
    LineStatement
};

class Lexer
{
  public:
    Lexer(const std::string &source, const TemplateSyntax &syntax) : source_(source), syntax_(syntax) {}

    // Alternates text and tags until the offset passes the end, and closes every list with one End
    // token placed at the text's end.
    std::vector<Token> run()
    {
        while (pos_ < source_.size()) {
            size_t tagStart = findTag();
            TagKind kind = tagKindAt(tagStart);
            emitText(tagStart, kind);
            // No tag remains, and emitText has already taken the text up to the end.
            if (tagStart == source_.size())
                break;
            pos_ = tagStart;
            readTag(kind);
        }
        tokens_.push_back({TokenKind::End, "", positionAt(source_.size())});
        return std::move(tokens_);
    }

  private:
    // A line statement counts only where the prefix starts the text or directly follows a line
    // break; an empty prefix turns the check off.
    bool lineStatementAt(size_t at) const
    {
        const std::string &prefix = syntax_.line_statement_prefix;
        return !prefix.empty() && (at == 0 || source_[at - 1] == '\n') &&
               source_.compare(at, prefix.size(), prefix) == 0;
    }

    // The offset of the next tag opener at or after pos_, or the text's end.
    size_t findTag() const
    {
        for (size_t i = pos_; i < source_.size(); ++i) {
            char c = source_[i];
            // strchr also matches the string's terminating NUL, so without the last test a '{'
            // followed by a NUL byte would count as an opener.
            if (c == '{' && i + 1 < source_.size() && std::strchr("{%#", source_[i + 1]) != nullptr &&
                source_[i + 1] != '\0')
                return i;
            if (lineStatementAt(i))
                return i;
        }
        return source_.size();
    }

    TagKind tagKindAt(size_t at) const
    {
        // At the text's end the returned kind does not matter: emitText treats that offset as no
        // tag, and run stops.
        if (at >= source_.size() || source_[at] != '{')
            return TagKind::LineStatement;
        switch (source_[at + 1]) {
        case '{':
            return TagKind::Expression;
        case '%':
            return TagKind::Statement;
        default:
            return TagKind::Comment;
        }
    }

    // Emits the text from pos_ to end, stripped as the tag at end asks.
    void emitText(size_t end, TagKind next)
    {
        size_t stop = end;
        bool atTag = end < source_.size();
        // A '-' right after the two-character opener, as in "{%-", removes all whitespace before
        // the tag, line breaks included. Otherwise lstrip_blocks removes only blanks and tabs, and
        // only when they reach back to a line's start. For "a\n  {% x %}" the text becomes "a\n".
        // Expression tags are never lstripped.
        if (atTag && next != TagKind::LineStatement && end + 2 < source_.size() && source_[end + 2] == '-') {
            while (stop > pos_ && isSpace(source_[stop - 1]))
                --stop;
        } else if (atTag && syntax_.lstrip_blocks && (next == TagKind::Statement || next == TagKind::Comment)) {
            size_t lineStart = stop;
            while (lineStart > pos_ && isBlank(source_[lineStart - 1]))
                --lineStart;
            if (lineStart == 0 || source_[lineStart - 1] == '\n')
                stop = lineStart;
        }
        // Text that stripping left empty yields no token.
        if (stop > pos_)
            tokens_.push_back({TokenKind::Text, source_.substr(pos_, stop - pos_), positionAt(pos_)});
        pos_ = end;
    }

    void readTag(TagKind kind)
    {
        SourcePosition start = positionAt(pos_);
        if (kind == TagKind::Comment) {
            // Comments yield no tokens. A '-' before "#}" strips the whitespace that follows, and
            // comments pass block = true, so trim_blocks applies to them too.
            size_t close = source_.find("#}", pos_ + 2);
            if (close == std::string::npos)
                throw TemplateError(TemplateErrorKind::Parser, "unterminated comment", start);
            bool strip = close > pos_ + 2 && source_[close - 1] == '-';
            pos_ = close + 2;
            skipAfterClose(strip, true);
            return;
        }
        if (kind == TagKind::LineStatement) {
            pos_ += syntax_.line_statement_prefix.size();
            tokens_.push_back({TokenKind::StatementOpen, "", start});
            readTokens(kind);
            return;
        }
        // Skips the opener and its optional '-'; emitText has already applied that '-' to the
        // preceding text.
        pos_ += 2;
        if (pos_ < source_.size() && source_[pos_] == '-')
            ++pos_;
        tokens_.push_back(
            {kind == TagKind::Expression ? TokenKind::ExpressionOpen : TokenKind::StatementOpen, "", start});
        readTokens(kind);
    }

    // After a tag: "-" before the closer removes all white space that
    // follows; trim_blocks removes blanks, tabs and one line break after a
    // block, but only when the line break is there.
    void skipAfterClose(bool strip, bool block)
    {
        if (strip) {
            while (pos_ < source_.size() && isSpace(source_[pos_]))
                ++pos_;
            return;
        }
        if (!block || !syntax_.trim_blocks)
            return;
        size_t at = pos_;
        while (at < source_.size() && isBlank(source_[at]))
            ++at;
        // Accepts "\r\n" or "\n". When neither follows the blanks, pos_ stays put and the blanks
        // remain part of the next text.
        if (source_.compare(at, 2, "\r\n") == 0)
            pos_ = at + 2;
        else if (at < source_.size() && source_[at] == '\n')
            pos_ = at + 1;
    }

    // Tokens up to and including the tag's closer.
    void readTokens(TagKind kind)
    {
        // Line statements never reach this closer; they end at their line break.
        const char *closer = kind == TagKind::Expression ? "}}" : "%}";
        for (;;) {
            // Line statements skip only blanks, tabs and '\r', because '\n' ends them. Tags skip
            // every whitespace character, line breaks included.
            while (pos_ < source_.size() &&
                   (kind == TagKind::LineStatement ? isBlank(source_[pos_]) || source_[pos_] == '\r'
                                                   : isSpace(source_[pos_])))
                ++pos_;
            SourcePosition here = positionAt(pos_);
            if (kind == TagKind::LineStatement) {
                // The line break is consumed with the statement, so it never reaches the output;
                // at the text's end the statement closes without one.
                if (pos_ >= source_.size() || source_[pos_] == '\n') {
                    tokens_.push_back({TokenKind::StatementClose, "", here});
                    if (pos_ < source_.size())
                        ++pos_;
                    return;
                }
            } else {
                if (pos_ >= source_.size())
                    throw TemplateError(TemplateErrorKind::Parser,
                                        std::string("unexpected end of template, expected '") + closer + "'", here);
                // A '-' counts as a strip marker only when the closer follows it directly. So
                // "-}}" closes and strips, while "- 1" still lexes as a minus.
                bool strip = source_[pos_] == '-' && source_.compare(pos_ + 1, 2, closer) == 0;
                if (strip || source_.compare(pos_, 2, closer) == 0) {
                    pos_ += strip ? 3 : 2;
                    tokens_.push_back(
                        {kind == TagKind::Expression ? TokenKind::ExpressionClose : TokenKind::StatementClose, "",
                         here});
                    // Only statement tags honour trim_blocks; after an expression, following
                    // whitespace goes only with a '-' before the closer.
                    skipAfterClose(strip, kind == TagKind::Statement);
                    return;
                }
            }
            readToken(here);
        }
    }

    void readToken(SourcePosition here)
    {
        // readTokens has already ensured that pos_ is inside the text and not on whitespace.
        char c = source_[pos_];
        if (isNameStart(c)) {
            size_t start = pos_;
            while (pos_ < source_.size() && isNameChar(source_[pos_]))
                ++pos_;
            tokens_.push_back({TokenKind::Identifier, source_.substr(start, pos_ - start), here});
        } else if (isDigit(c)) {
            readNumber(here);
        } else if (c == '"' || c == '\'') {
            readString(here);
        } else {
            readOperator(here);
        }
    }

    // After a dot only digits count, so "a.0.1" names two pieces.
    void readNumber(SourcePosition here)
    {
        size_t start = pos_;
        auto digits = [&] {
            while (pos_ < source_.size() && isDigit(source_[pos_]))
                ++pos_;
        };
        digits();
        bool afterDot = !tokens_.empty() && tokens_.back().kind == TokenKind::Dot;
        if (!afterDot) {
            // A fraction needs a digit after the dot, and an exponent needs digits after its
            // optional sign; otherwise they stay unread. So "1.x" lexes as 1, Dot, x, and "1e" as
            // 1 followed by the identifier e. "2.5e-3" is read whole.
            if (pos_ + 1 < source_.size() && source_[pos_] == '.' && isDigit(source_[pos_ + 1])) {
                ++pos_;
                digits();
            }
            if (pos_ < source_.size() && (source_[pos_] == 'e' || source_[pos_] == 'E')) {
                size_t at = pos_ + 1;
                if (at < source_.size() && (source_[at] == '+' || source_[at] == '-'))
                    ++at;
                if (at < source_.size() && isDigit(source_[at])) {
                    pos_ = at;
                    digits();
                }
            }
        }
        tokens_.push_back({TokenKind::Number, source_.substr(start, pos_ - start), here});
    }

    uint32_t readHex4(SourcePosition here)
    {
        // Needs four characters left. "00e9" yields 0xE9, and any non-hex character throws.
        if (pos_ + 4 > source_.size())
            throw TemplateError(TemplateErrorKind::Parser, "invalid escape in string", here);
        uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = source_[pos_++];
            code <<= 4;
            if (isDigit(c))
                code |= c - '0';
            else if (c >= 'a' && c <= 'f')
                code |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                code |= c - 'A' + 10;
            else
                throw TemplateError(TemplateErrorKind::Parser, "invalid escape in string", here);
        }
        return code;
    }

    void readString(SourcePosition here)
    {
        // Either quote opens a string and only the same quote closes it; the token holds the
        // decoded bytes, not the spelling.
        char quote = source_[pos_++];
        std::string value;
        for (;;) {
            if (pos_ >= source_.size())
                throw TemplateError(TemplateErrorKind::Parser, "unterminated string", here);
            char c = source_[pos_++];
            if (c == quote)
                break;
            if (c != '\\') {
                value += c;
                continue;
            }
            if (pos_ >= source_.size())
                throw TemplateError(TemplateErrorKind::Parser, "unterminated string", here);
            char escape = source_[pos_++];
            switch (escape) {
            case '"':
            case '\'':
            case '\\':
            case '/':
                value += escape;
                break;
            case 'b':
                value += '\b';
                break;
            case 'f':
                value += '\f';
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'u': {
                uint32_t code = readHex4(here);
                if (code >= 0xD800 && code < 0xDC00 && source_.compare(pos_, 2, "\\u") == 0) {
                    size_t back = pos_;
                    pos_ += 2;
                    uint32_t low = readHex4(here);
                    if (low >= 0xDC00 && low < 0xE000)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    else
                        pos_ = back;
                }
                appendUtf8(value, code);
                break;
            }
            default:
                throw TemplateError(TemplateErrorKind::Parser, "invalid escape in string", here);
            }
        }
        tokens_.push_back({TokenKind::String, std::move(value), here});
    }

    void readOperator(SourcePosition here)
    {
        struct Operator
        {
            const char *spelling;
            TokenKind kind;
        };
        // Two-character operators first, so "<=" is not read as "<".
        static const Operator operators[] = {
            {"==", TokenKind::Equal},        {"!=", TokenKind::NotEqual},    {"<=", TokenKind::LessEqual},
            {">=", TokenKind::GreaterEqual}, {"<", TokenKind::Less},         {">", TokenKind::Greater},
            {"=", TokenKind::Assign},        {"(", TokenKind::LeftParen},    {")", TokenKind::RightParen},
            {"[", TokenKind::LeftBracket},   {"]", TokenKind::RightBracket}, {",", TokenKind::Comma},
            {".", TokenKind::Dot},           {"-", TokenKind::Minus},
        };
        // The first matching spelling wins. A character not listed, such as '!' without '=' or a
        // lone '}' inside a tag, throws.
        for (const Operator &op : operators) {
            size_t length = std::strlen(op.spelling);
            if (source_.compare(pos_, length, op.spelling) == 0) {
                pos_ += length;
                tokens_.push_back({op.kind, op.spelling, here});
                return;
            }
        }
        throw TemplateError(TemplateErrorKind::Parser, std::string("unexpected character '") + source_[pos_] + "'",
                            here);
    }

    // Offsets are asked for in increasing order, so the line count walks
    // forward from the last answer.
    SourcePosition positionAt(size_t offset)
    {
        for (; scanned_ < offset && scanned_ < source_.size(); ++scanned_) {
            if (source_[scanned_] == '\n') {
                ++line_;
                lineStart_ = scanned_ + 1;
            }
        }
        return {line_, static_cast<uint32_t>(offset - lineStart_ + 1)};
    }

    // Only references are held, so source and syntax must outlive the lexer; tokenizeTemplate
    // keeps it a temporary inside the call.
    const std::string &source_;
    const TemplateSyntax &syntax_;
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    // scanned_, lineStart_ and line_ are positionAt's running state; line_ starts at 1 to match
    // SourcePosition's numbering.
    size_t scanned_ = 0;
    size_t lineStart_ = 0;
    uint32_t line_ = 1;
};

} // namespace

// A fresh Lexer per call, so no state carries over between templates.
std::vector<Token> tokenizeTemplate(const std::string &source, const TemplateSyntax &syntax)
{
    return Lexer(source, syntax).run();
}

std::string describeToken(const Token &token)
{
    // Tokens whose text is empty or decoded get a fixed phrase; the others are quoted by their
    // spelling, so identifier foo reads 'foo' and number 12 reads '12'.
    switch (token.kind) {
    case TokenKind::End:
        return "end of template";
    case TokenKind::Text:
        return "text";
    case TokenKind::ExpressionOpen:
        return "'{{'";
    case TokenKind::ExpressionClose:
        return "'}}'";
    case TokenKind::StatementOpen:
        return "statement";
    case TokenKind::StatementClose:
        return "end of statement";
    case TokenKind::String:
        return "string";
    default:
        return "'" + token.text + "'";
    }
}
