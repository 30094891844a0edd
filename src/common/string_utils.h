// Plain text operations shared by the whole system. Every function works on
// byte strings (one character is one byte; letters and digits are ASCII),
// keeps no state and never reports errors: a text it cannot use gives an
// empty or partial result. Safe for concurrent use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// True when text begins with prefix (an empty prefix always matches).
bool startsWith(const std::string &text, const std::string &prefix);
// True when text ends with suffix (an empty suffix always matches).
bool endsWith(const std::string &text, const std::string &suffix);

// True when part occurs in text (an empty part always does).
bool contains(const std::string &text, std::string_view part);
// Exact, case-sensitive membership of text in the list.
bool contains(const std::vector<std::string> &list, const std::string &text);

// Copies with only the ASCII letters A-Z (a-z) mapped to the other case.
std::string toLower(const std::string &text);
std::string toUpper(const std::string &text);

// Replaces the escapes backslash-r, -t and -n by CR, TAB and LF in place.
// Any other backslash stays; there is no escape for the backslash itself.
void unescapeControlChars(std::string &text);
// The inverse for LF, CR and TAB; backslashes are not escaped.
void escapeControlChars(std::string &text);

// The trims return a copy without the given characters at the chosen ends.
// trim, trimOf and stripQuotes return a text made only of the removed
// character unchanged; trimWhitespace returns the empty text for it.
std::string trim(const std::string &text, bool before, bool after);
std::string trimOf(const std::string &text, char ch, bool before, bool after);
// Like trimOf, but in place, and a text made only of ch becomes empty.
void trimOfInPlace(std::string &text, char ch, bool before, bool after);
std::string stripQuotes(const std::string &text, bool before, bool after);
// Removes space, tab, form feed, vertical tab, line feed and carriage return.
std::string trimWhitespace(const std::string &text, bool before, bool after);

// The value of the last "key=" argument that starts the text or follows "&"
// or "?", up to the next "&"; nothing is decoded. Empty when there is none.
std::string getUrlArg(const std::string &text, const std::string &key);

// Replaces every non-overlapping occurrence, leftmost first; inserted text is
// never matched again. An empty search text returns the text unchanged.
std::string replaceAll(std::string text, const std::string &search, const std::string &replacement);

// Removes a leading UTF-8 byte-order mark (EF BB BF).
void stripUtf8Bom(std::string &text);

// Checks the UTF-8 lead/continuation structure up to the first NUL byte.
// Overlong forms, surrogates and code points above U+10FFFF pass.
bool isValidUtf8(const std::string &text);

// The decimal number at the start of the text (after blanks, with one
// optional sign), clamped to the 32-bit range; 0 when there are no digits,
// defaultValue when the text is empty.
int toInt(const std::string &text, int defaultValue = 0);
// The same in 64 bits, clamped to the 64-bit range.
int64_t toInt64(const std::string &text, int64_t defaultValue = 0);

// The items with the delimiter between neighbours.
std::string join(const std::vector<std::string> &items, const std::string &delimiter);

// Writes every multi-byte UTF-8 character as "\u" and its lower-case hex
// code point; stray bytes and a sequence cut off at the end are dropped.
std::string utf8ToUnicodeEscapes(const std::string &text);

// Appends the "name=value" pieces of a comma list; "\," does not cut, and a
// piece without "=" gets the name "{NONAME}". Always returns 0.
int parseKeyValueList(const std::string &text, std::vector<std::pair<std::string, std::string>> &pairs);

// The maximal runs of characters not in the delimiter set; never empty pieces.
std::vector<std::string> split(const std::string &text, const std::string &delimiters);

// Reads up to three comma-separated integers into the targets that are not
// null; a target whose piece is missing keeps its value.
void parseCommaInts(const std::string &text, int *first, int *second, int *third);

// Conversions between UTF-8 and the local encoding, which is UTF-8 here.
std::string toLocalEncoding(const std::string &text);
std::string fromLocalEncoding(const std::string &text);
