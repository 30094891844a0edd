// The process-wide settings record and the small configuration records built
// from configuration text. Every subsystem except subscription parsing reads
// `preferences`; the preference readers fill it.
#pragma once

#include "common/relaxed_atomic.h"

#include <cstdint>
#include <string>

// An optional boolean in one byte; any value below False counts as not given.
enum class TriState : uint8_t
{
    Undef = 0,
    False = 2,
    True = 3
};

// One rename, emoji, traffic or expiry rule. A non-empty script makes it a
// script rule; otherwise match is a regular expression and replace its
// replacement text.
struct RegexRule
{
    std::string match;
    std::string replace;
    std::string script;
};

struct PreferenceSettings
{
    // Log threshold (LogLevel scale); read by every log call.
    RelaxedAtomic<int32_t> log_level = 3;
    // Largest download in bytes; 0 means no limit.
    RelaxedAtomic<uint32_t> max_allowed_download_size = 1048576;
    // A failed download is answered from any cached copy, however old.
    RelaxedAtomic<bool> serve_cache_on_fetch_fail = false;
};

extern PreferenceSettings preferences;
