// Reader of Surge-style "[Proxy]" sections: one proxy per line,
// "name = type, server, port, key=value, ...", and Quantumult X server lines
// ("type=host:port, key=value, ...") in such a section or as a bare list.
// Called by the subscription dispatch. Nothing is logged; safe for
// concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>
#include <vector>

// Appends one node per line it understands, in line order, each with Id =
// the next number from the list's size on entry. The lines before the first
// section header count as lines of "Proxy"; a preamble before the first "["
// is dropped when the text holds "[Proxy]". Skipped without a number: blank
// and comment lines (first non-blank characters "#", ";" or "//"), policy
// lines (direct, reject, reject-tinygif), lines of unknown type, lines with
// fewer than three fields or an unusable port (outside 1-65535). Options are
// cut at their first "=". Returns false when the document has no "Proxy"
// section (an empty text included); otherwise whether the list is non-empty
// afterwards, counting the nodes it held on entry.
bool parseSurgeStyleConfig(const std::string &text, std::vector<Proxy> &nodes);
