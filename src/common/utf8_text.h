// Strict UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF) for outputs whose format requires it, such as JSON: a text taken
// from a subscription may hold any bytes. Safe for concurrent use.
#pragma once

#include <string>

// True when the whole text is strict UTF-8 (NUL bytes included).
bool isStrictUtf8(const std::string &text);

// The text with every byte that does not begin a strict UTF-8 sequence
// replaced by U+FFFD; valid sequences are copied unchanged.
std::string replaceInvalidUtf8(const std::string &text);
