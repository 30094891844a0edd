/*
 * Quotes text in one pass over its bytes: five characters get fixed letter escapes, the remaining
 * control bytes a hex escape chosen by style, and every other byte, including those of 0x80 and
 * above, is copied as it is.
 */
#include "support/quoted_text.h"

#include <cstdio>

std::string quotedText(const std::string &text, QuoteStyle style)
{
    std::string out = "\"";
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            char escape[8];
            if (style == QuoteStyle::C && (byte < 0x20 || byte == 0x7f)) {
                std::snprintf(escape, sizeof escape, "\\x%02x", byte);
                out += escape;
            } else if (style == QuoteStyle::Json && byte < 0x20) {
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out += escape;
            } else {
                out += c;
            }
        }
        }
    }
    return out + "\"";
}
