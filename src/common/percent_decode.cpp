/*
 * Decodes percent escapes in one pass, copying every other byte unchanged.
 */
#include "common/percent_decode.h"

#include "common/url.h"

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::string percentDecode(const std::string &text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size requires both digits inside the text, so a trailing "%4" is copied as is,
        // while "%2F" becomes "/". Either case of hex digit is accepted.
        if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            unsigned high = hexDigitValue(static_cast<unsigned char>(text[i + 1]));
            unsigned low = hexDigitValue(static_cast<unsigned char>(text[i + 2]));
            result += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}
