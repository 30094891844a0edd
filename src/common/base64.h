// Base64 for subscriptions and share links. The decoder is forgiving in its
// own way: padding is optional, the URL-safe form accepts both alphabets,
// "=" ends decoding at once, and a byte outside the alphabet is copied to the
// output while the characters waiting in its group are dropped. Safe for
// concurrent use: the tables are constant.
#pragma once

#include <string>

extern const std::string base64Alphabet;

// Standard base64 with "=" padding and no line breaks.
std::string base64Encode(const std::string &text);
// Decodes the standard alphabet, and with urlSafe also "-" and "_".
std::string base64Decode(const std::string &text, bool urlSafe = false);
std::string base64UrlDecode(const std::string &text);
// "+" to "-", "/" to "_", every "=" removed.
std::string base64StandardToUrl(const std::string &text);
// base64Encode in the URL-safe alphabet without padding.
std::string base64UrlEncode(const std::string &text);
// "-" to "+" and "_" to "/"; no padding is added.
std::string base64UrlToStandard(const std::string &text);
