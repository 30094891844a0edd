/*
 * Implements the byte-string helpers declared in string_utils.h, with no state beyond a constant
 * set of whitespace characters. Every copy-returning trim goes through trimChars, which takes the
 * characters to strip and what a text made only of them should give. The UTF-8 check and the
 * escape writer share continuationCount for reading lead bytes. parseKeyValueList hands each
 * finished piece to appendKeyValuePiece, and toInt parses through toInt64 and then clamps the
 * result.
 */
#include "common/string_utils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

const std::string whitespaceChars = " \t\f\v\n\r";

// Shared by the copy-returning trims; keepWhenAllTrimmed says what a text made
// only of removable characters gives.
std::string trimChars(const std::string &text, const std::string &chars, bool before, bool after,
                      bool keepWhenAllTrimmed)
{
    // With neither end chosen the text comes back whole, even when it is made only of strippable
    // characters.
    if (!before && !after)
        return text;
    size_t first = text.find_first_not_of(chars);
    // No character outside the set means the text is empty or made only of strippable characters;
    // an empty text gives empty either way.
    if (first == std::string::npos)
        return keepWhenAllTrimmed ? text : std::string();
    size_t start = before ? first : 0;
    // first exists, so find_last_not_of cannot be npos here; +1 turns its index into an end bound.
    // Example with " ": "  ab " gives first 2, end 4, result "ab".
    size_t end = after ? text.find_last_not_of(chars) + 1 : text.size();
    return text.substr(start, end - start);
}

// Number of continuation bytes a UTF-8 lead byte announces, or -1 for a byte
// that cannot start a character.
int continuationCount(unsigned char lead)
{
    if (lead < 0x80)
        return 0;
    // Bytes 0x80 to 0xBF are continuation bytes and cannot lead.
    if (lead < 0xC0)
        return -1;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC || lead >= 0xFE)
        return 4;
    return 5;
}

void appendKeyValuePiece(const std::string &piece, std::vector<std::pair<std::string, std::string>> &pairs)
{
    // The text is cut at the first '=', so "a=b=c" gives name "a" and value "b=c".
    size_t equals = piece.find('=');
    if (equals == std::string::npos)
        pairs.emplace_back("{NONAME}", piece);
    else
        pairs.emplace_back(piece.substr(0, equals), piece.substr(equals + 1));
}

} // namespace

bool startsWith(const std::string &text, const std::string &prefix)
{
    // The size check keeps compare in range, and compare avoids copying a substring.
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    // The size check comes first, so the unsigned subtraction cannot wrap.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool contains(const std::string &text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

bool contains(const std::vector<std::string> &list, const std::string &text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

std::string toLower(const std::string &text)
{
    std::string result = text;
    // Bytes outside A-Z, including every byte of a multi-byte UTF-8 character, are left unchanged.
    for (char &c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string toUpper(const std::string &text)
{
    std::string result = text;
    for (char &c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

void unescapeControlChars(std::string &text)
{
    size_t pos = text.find('\\');
    // A backslash that is the last byte has nothing to escape, so the loop ends there.
    while (pos != std::string::npos && pos + 1 < text.size()) {
        char replacement = 0;
        switch (text[pos + 1]) {
        case 'r':
            replacement = '\r';
            break;
        case 't':
            replacement = '\t';
            break;
        case 'n':
            replacement = '\n';
            break;
        }
        if (replacement != 0)
            text.replace(pos, 2, 1, replacement);
        // The search resumes one byte past pos, past either the inserted character or the kept
        // backslash. So "\\\\n" becomes a backslash followed by LF, because the second backslash
        // still pairs with n.
        pos = text.find('\\', pos + 1);
    }
}

void escapeControlChars(std::string &text)
{
    // Most texts hold none of the three: they stay as they are, uncopied.
    if (text.find_first_of("\n\r\t") == std::string::npos)
        return;
    std::string result;
    // Each escape adds one byte, so this is a lower bound on the final size.
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            result += c;
        }
    }
    text.swap(result);
}

std::string trim(const std::string &text, bool before, bool after)
{
    return trimChars(text, " ", before, after, true);
}

std::string trimOf(const std::string &text, char ch, bool before, bool after)
{
    return trimChars(text, std::string(1, ch), before, after, true);
}

void trimOfInPlace(std::string &text, char ch, bool before, bool after)
{
    // The end is cut first. When the text is made only of ch it is then empty, and the leading
    // erase of (0, npos) does nothing.
    if (after) {
        size_t last = text.find_last_not_of(ch);
        text.erase(last == std::string::npos ? 0 : last + 1);
    }
    if (before)
        text.erase(0, text.find_first_not_of(ch));
}

std::string stripQuotes(const std::string &text, bool before, bool after)
{
    return trimChars(text, "\"", before, after, true);
}

std::string trimWhitespace(const std::string &text, bool before, bool after)
{
    return trimChars(text, whitespaceChars, before, after, false);
}

std::string getUrlArg(const std::string &text, const std::string &key)
{
    // The last "key=" that starts the text or follows "&" or "?" wins. The
    // forward search finds candidates far faster than a backward one.
    const std::string pattern = key + "=";
    size_t found = std::string::npos;
    // Every occurrence is tried, because only one that starts the text or follows & or ? counts.
    // For key x in "x=1&ax=2&x=3", the candidate at 5 is rejected and the one at 9 wins, giving
    // "3".
    for (size_t pos = text.find(pattern); pos != std::string::npos; pos = text.find(pattern, pos + 1)) {
        if (pos == 0 || text[pos - 1] == '&' || text[pos - 1] == '?')
            found = pos;
    }
    if (found == std::string::npos)
        return std::string();
    size_t start = found + pattern.size();
    size_t end = text.find('&', start);
    // The value runs to the next & or to the end; a '#' fragment is not cut off.
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string replaceAll(std::string text, const std::string &search, const std::string &replacement)
{
    if (search.empty())
        return text;
    size_t pos = text.find(search);
    while (pos != std::string::npos) {
        text.replace(pos, search.size(), replacement);
        // Resuming after the inserted text keeps a replacement that contains search from being
        // matched again. For example, replaceAll("aa", "a", "ba") gives "baba".
        pos = text.find(search, pos + replacement.size());
    }
    return text;
}

void stripUtf8Bom(std::string &text)
{
    if (startsWith(text, "\xEF\xBB\xBF"))
        text.erase(0, 3);
}

bool isValidUtf8(const std::string &text)
{
    int pending = 0;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Bytes after a NUL are never checked; a sequence still open at the NUL makes the result
        // false.
        if (byte == 0)
            break;
        if (pending > 0) {
            if (byte < 0x80 || byte > 0xBF)
                return false;
            --pending;
            continue;
        }
        pending = continuationCount(byte);
        if (pending < 0)
            return false;
    }
    // A nonzero count means the text ended in the middle of a sequence.
    return pending == 0;
}

int64_t toInt64(const std::string &text, int64_t defaultValue)
{
    if (text.empty())
        return defaultValue;
    // strtoll has atoi's prefix rules but defines out-of-range input, which it
    // clamps; errno is left as the caller had it.
    int savedErrno = errno;
    // Base 10 with no end pointer: "0x1F" gives 0 and "12ab" gives 12.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    errno = savedErrno;
    return value;
}

int toInt(const std::string &text, int defaultValue)
{
    if (text.empty())
        return defaultValue;
    int64_t value = toInt64(text);
    // For example, "3000000000" gives INT_MAX.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::string join(const std::vector<std::string> &items, const std::string &delimiter)
{
    std::string result;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            result += delimiter;
        result += items[i];
    }
    return result;
}

std::string utf8ToUnicodeEscapes(const std::string &text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            result += text[i];
            continue;
        }
        int following = continuationCount(lead);
        // Lone continuation bytes and leads of 4 or 5 continuations are dropped one byte at a
        // time. Their following bytes are then each taken as a lead in turn.
        if (following < 1 || following > 3)
            continue;
        // i is below size, so this subtraction cannot wrap.
        if (text.size() - i - 1 < static_cast<size_t>(following))
            break; // a sequence cut off at the end is dropped
        unsigned long codePoint = lead & (0x7F >> (following + 1));
        for (int k = 1; k <= following; ++k)
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += following;
        // The largest value here, 0x1FFFFF, needs 9 bytes with its terminator.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u%lx", codePoint);
        result += buffer;
    }
    return result;
}

int parseKeyValueList(const std::string &text, std::vector<std::pair<std::string, std::string>> &pairs)
{
    std::string piece;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ',') {
            piece += text[i];
        } else if (i > 0 && text[i - 1] == '\\') {
            // The backslash before the comma is already in piece and is overwritten. So "a\\,b"
            // stays one piece, "a,b".
            piece.back() = ',';
        } else {
            // Two adjacent commas give an empty piece, which becomes ("{NONAME}", "").
            appendKeyValuePiece(piece, pairs);
            piece.clear();
        }
    }
    // Only a trailing empty piece is skipped, so "a=1," yields one pair.
    if (!piece.empty())
        appendKeyValuePiece(piece, pairs);
    return 0;
}

std::vector<std::string> split(const std::string &text, const std::string &delimiters)
{
    std::vector<std::string> pieces;
    // Leading delimiters are skipped; an empty text or one made only of delimiters gives no
    // pieces.
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        size_t end = text.find_first_of(delimiters, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = text.find_first_not_of(delimiters, end);
    }
    return pieces;
}

void parseCommaInts(const std::string &text, int *first, int *second, int *third)
{
    int *targets[] = {first, second, third};
    size_t start = 0;
    for (int *target : targets) {
        // Each target takes the text up to the next comma. "5,,7" gives 5, 0, 7, and "5" leaves
        // the second and third targets untouched.
        size_t comma = text.find(',', start);
        if (target)
            *target = toInt(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), 0);
        // A null target's piece is still consumed, so the later targets keep their positions.
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

std::string toLocalEncoding(const std::string &text)
{
    // The local encoding is UTF-8, so both conversions return a copy of the input unchanged.
    return text;
}

std::string fromLocalEncoding(const std::string &text)
{
    return text;
}
