/*
 * Decides how a text must be written so that a YAML reader gives it back unchanged.
 * plainScalarIsNotText finds texts a reader would resolve as null, a flag, a number or a date, and
 * runs the pattern only when the first character could start one; setYamlText tags such values.
 * specialCharacterLength is the one scanner for characters that cannot stand raw. Both the
 * plain-item check and the double-quoting escaper use it, and yamlSequenceItemText and
 * yamlSingleQuotedText fall back to doubleQuoted whenever it finds one.
 */
#include "generator/clash/yaml_text.h"

#include "common/regex.h"
#include "common/string_utils.h"
#include "common/utf8_text.h"

#include <cstdio>

namespace {

// Integers (binary, octal, hexadecimal, decimal, base 60), floats (with a
// dot or an exponent, base 60, infinity, not-a-number) and dates, as YAML
// 1.1 and 1.2 readers resolve them; a little wider is harmless, narrower is
// not.
const char *const numberOrDatePattern = "[-+]?(?:0b[01_]+|0o?[0-7_]+|0x[0-9a-fA-F_]+|[0-9][0-9_]*(?::[0-5]?[0-9])*)"
                                        "|[-+]?(?:[0-9][0-9_]*(?::[0-5]?[0-9])*)?\\.[0-9_]*(?:[eE][-+]?[0-9]+)?"
                                        "|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+"
                                        "|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)"
                                        "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:(?:[Tt]|[ \\t]+).*)?";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The characters a plain scalar must not begin with.
bool isIndicator(char c)
{
    // Space and tab are listed too, so a text with leading blanks, which a reader would strip, is
    // never written plain.
    static const std::string indicators = "-?:,[]{}#&*!|>'\"%@` \t";
    return indicators.find(c) != std::string::npos;
}

// The length of a character that a YAML reader takes as a line break, a
// byte-order mark or a character it does not accept unescaped, at position
// i; 0 for any other character.
size_t specialCharacterLength(const std::string &text, size_t i)
{
    // These are C0 controls (tab and line feed included) and DEL as one byte, 0xC2 with 0x80–0x9F
    // as the UTF-8 form of a C1 control, and U+2028, U+2029 and the byte-order mark as three
    // bytes. A short tail never matches, because compare stops at the end of the text.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f)
        return 1;
    if (c == 0xc2 && i + 1 < text.size()) {
        const unsigned char next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9f)
            return 2;
    }
    if ((c == 0xe2 && text.compare(i, 3, "\xe2\x80\xa8") == 0) ||
        (c == 0xe2 && text.compare(i, 3, "\xe2\x80\xa9") == 0))
        return 3;
    if (c == 0xef && text.compare(i, 3, "\xef\xbb\xbf") == 0)
        return 3;
    return 0;
}

bool holdsSpecialCharacter(const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (specialCharacterLength(text, i) != 0)
            return true;
    }
    return false;
}

bool readsBackAsPlainItem(const std::string &text)
{
    // plainScalarIsNotText is true for the empty text, so text[0] and text.back() are read only on
    // a non-empty text.
    if (plainScalarIsNotText(text) || isIndicator(text[0]))
        return false;
    // A trailing ':' or ' ', or an inner ": " or " #", would make a reader end the scalar there or
    // take it as a key or a comment.
    if (text.back() == ':' || text.back() == ' ')
        return false;
    if (text.find(": ") != std::string::npos || text.find(" #") != std::string::npos)
        return false;
    return !holdsSpecialCharacter(text);
}

std::string hexEscape(unsigned char value)
{
    char buffer[8];
    snprintf(buffer, sizeof buffer, "\\x%02X", value);
    return buffer;
}

std::string doubleQuoted(const std::string &text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const size_t special = specialCharacterLength(text, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (special == 1) {
            out += hexEscape(static_cast<unsigned char>(c));
        } else if (special == 2) {
            // Only the second byte is escaped, so 0xC2 0x85 becomes \x85, which a reader decodes
            // as U+0085, the code point those two bytes encode.
            out += hexEscape(static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else if (special == 3) {
            // The third byte tells the three cases apart: 0xA8 is U+2028 (\L), 0xA9 is U+2029
            // (\P), and anything else is the byte-order mark.
            out += text[i + 2] == '\xa8' ? "\\L" : text[i + 2] == '\xa9' ? "\\P" : "\\uFEFF";
            i += 2;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

bool plainScalarIsNotText(const std::string &text)
{
    if (text.empty() || text == "~" || text == "=" || text == "<<")
        return true;
    const char first = text[0];
    if (isDigit(first) || first == '-' || first == '+' || first == '.')
        return regexFullMatch(text, numberOrDatePattern);
    // Past the pattern branch only null and flag words remain, and the longest has five letters
    // ("false"). For example, "Yes" lowers to "yes" and counts, while "Yesno" does not.
    if (text.size() > 5)
        return false;
    const std::string lower = toLower(text);
    return lower == "null" || lower == "true" || lower == "false" || lower == "yes" || lower == "no" || lower == "on" ||
           lower == "off" || lower == "y" || lower == "n";
}

const char *const yamlStringTag = "tag:yaml.org,2002:str";

bool yamlTextNeedsStringTag(const std::string &text)
{
    return !text.empty() && plainScalarIsNotText(text);
}

const std::string &yamlReadableText(const std::string &text, std::string &spare)
{
    if (isStrictUtf8(text))
        return text;
    spare = replaceInvalidUtf8(text);
    return spare;
}

void setYamlText(YAML::Node node, const std::string &text)
{
    std::string spare;
    const std::string &readable = yamlReadableText(text, spare);
    node = readable;
    if (yamlTextNeedsStringTag(readable))
        node.SetTag(yamlStringTag);
}

void setYamlNumber(YAML::Node node, int64_t value)
{
    node = std::to_string(value);
}

void setYamlFlag(YAML::Node node, bool value)
{
    node = value ? "true" : "false";
}

std::string yamlSequenceItemText(const std::string &text)
{
    return readsBackAsPlainItem(text) ? text : doubleQuoted(text);
}

std::string yamlSingleQuotedText(const std::string &text)
{
    if (holdsSpecialCharacter(text))
        return doubleQuoted(text);
    // For example, it's becomes 'it''s'.
    return "'" + replaceAll(text, "'", "''") + "'";
}
