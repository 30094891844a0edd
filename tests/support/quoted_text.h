// A text in double quotes with backslash, quote, newline, carriage return and
// tab escaped by their letters, for test output that must stay on one line.
// The other control bytes are escaped in the style asked for.
#pragma once

#include <string>

enum class QuoteStyle
{
    // Bytes below 0x20 and 0x7f as "\xHH".
    C,
    // Bytes below 0x20 as "\u00HH", the way Python's json.dumps writes them.
    Json,
};

std::string quotedText(const std::string &text, QuoteStyle style);
