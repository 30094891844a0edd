// The option cut shared by the readers of "key=value" option lists
// (Surge-style and Quantumult X proxy lines). Safe for concurrent use.
#pragma once

#include <string>

// Cuts an option at its first "=": key is the space-trimmed text before it,
// value the space-trimmed text after it, which may hold further "=" (a
// password ending in "=" keeps it) or be empty ("key="). Returns false, and
// leaves key and value alone, when the option holds no "=".
bool splitOptionAtFirstEquals(const std::string &option, std::string &key, std::string &value);
