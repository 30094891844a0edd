// The member lists of the proxy groups of INI-style profiles (Surge and
// Surfboard, Loon, Quantumult, Quantumult X, Mellow): every writer chooses
// them the same way and only spells the group line its own way. Runs on the
// request's thread.
#pragma once

#include "generator/writer_options.h"
#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <string>
#include <vector>

// The members group member selection chooses for the group's rules, in
// order, among the nodes written (literal "[]" names only with allowLiteral), each with its
// line breaks and control characters replaced by blanks (iniSafeName), as
// the group names they may refer to are written. Empty when nothing matched.
// Throws only what group member selection throws.
std::vector<std::string> selectIniGroupMembers(const ProxyGroupSpec &group, const std::vector<Proxy> &writtenNodes,
                                               const WriterOptions &options, bool allowLiteral = true);

// The texts from first up to (not including) last with delimiter between
// neighbours; the empty text for an empty range.
std::string joinRange(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last,
                      const std::string &delimiter);
