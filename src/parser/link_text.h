// Small cutting and naming steps shared by the share-link and document
// readers. Safe for concurrent use.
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

// The names every reader gives a node at its end: the remark, or
// defaultRemark when it is empty; the group, or the kind's default group
// (proxy.h) when it is empty.
std::string remarkOrDefault(const std::string &remark, const std::string &server, const std::string &port);
std::string groupOrDefault(const std::string &group, const std::string &defaultGroup);
