// Reading the base configuration of an INI-style profile, the first step of
// every INI-style writer. Runs on the request's thread.
#pragma once

#include "common/ini_document.h"

#include <string>
#include <vector>

// Sets up document with bare lines kept and the given raw sections, then,
// unless parseBase is false, parses base into it. Returns false when the
// parse fails and failureCounts is set, after logging target + " base loader
// failed with error: " + the document's error text at level 1; true
// otherwise (a failure that does not count is neither logged nor reported).
bool readIniBase(IniDocument &document, const std::string &base, const std::vector<std::string> &rawSections,
                 bool parseBase, bool failureCounts, const std::string &target);
