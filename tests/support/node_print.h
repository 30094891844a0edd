// One stable text line per node for tests: every field of the record in its
// order, as name=value pairs separated by blanks. Texts are quoted, with
// backslash, quote and control characters escaped, so the line never breaks
// and an empty text is visible.
#pragma once

#include "parser/proxy.h"

#include <string>

// e.g. Type=SS Id=0 GroupId=0 Group="SSProvider" Remark="a" ... ServerName=""
std::string printNode(const Proxy &node);

// The kind's enumerator name ("SS", "VMess", ...), or its number.
std::string proxyKindName(ProxyKind kind);
// "Undef", "False" or "True", or the number for any other byte.
std::string triStateName(TriState state);
