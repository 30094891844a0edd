// Small cutting steps shared by the share-link readers. Safe for concurrent use.
#pragma once

#include <string>

// The text from offset on, or the empty text when it is shorter: readers drop
// their scheme by length without looking at it.
std::string dropPrefix(const std::string &text, size_t length);

// When text holds separator (its first occurrence, or its last with
// fromBack), returns what follows it and cuts text before it; otherwise
// returns the empty text and leaves text alone.
std::string cutAfter(std::string &text, const std::string &separator, bool fromBack = false);

// server + ":" + port, the remark of a node whose link names none.
std::string defaultRemark(const std::string &server, const std::string &port);
