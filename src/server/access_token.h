// Comparing a request's "token" argument with the configured access token.
#pragma once

#include <string>

// True when given equals configured byte for byte. The time taken depends
// only on the lengths, never on where the texts differ, so a caller cannot
// find the token one byte at a time by timing replies.
bool tokenMatches(const std::string &given, const std::string &configured);
