// Client detection for the conversion endpoint's target "auto": a constant
// table of known client User-Agents and the matcher that picks the target,
// the Clash new-field-name flag and the Surge configuration version from it.
// The table is built before main runs and only read afterwards, so any
// number of threads may match at once.
#pragma once

#include "common/tri_state.h"

#include <cstdint>
#include <string>
#include <vector>

// One row of the client table.
struct UserAgentRule
{
    // The agent must begin with it (exact, case-sensitive).
    std::string prefix;
    // Searched in the agent; group 1 is the client version. Empty: no
    // version test.
    std::string version_pattern;
    // Dotted minimum version; empty: any version the pattern finds will do.
    std::string min_version;
    std::string target;
    TriState clash_new_names = TriState::Undef;
    // -1 leaves the caller's version as it is.
    int32_t surge_version = -1;
};

// The 25 rows in matching order: longer prefixes before the shorter ones
// they begin with, and for one prefix the rows with a version test first.
extern const std::vector<UserAgentRule> userAgentRules;

// Walks the table and applies the first row that fits the agent: target
// and newNames take the row's values (Undef included), surgeVersion the
// row's unless it is -1. An empty agent, or one that fits no row, changes
// nothing. Raises what versionAtLeast raises.
void detectClientFromUserAgent(const std::string &agent, std::string &target, TriState &newNames,
                               int32_t &surgeVersion);

// True when the dotted version is not lower than the dotted minimum,
// compared component by component as decimal numbers; a text that runs out
// of components while equal so far counts as not lower ("2" against "2.1" is
// true). A component without a number (an empty one between two dots)
// raises std::invalid_argument once reached, one beyond the 32-bit range
// std::out_of_range.
bool versionAtLeast(const std::string &version, const std::string &minimum);
