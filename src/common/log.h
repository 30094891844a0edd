// The system's one log sink: every line goes to the standard error stream,
// which start-up may point at a file. Lines above the configured level
// (logLevel, read on every call) cost one comparison.
#pragma once

#include "common/relaxed_atomic.h"

#include <cstdint>
#include <string>

enum LogLevel
{
    LOG_LEVEL_FATAL = 0,
    LOG_LEVEL_ERROR = 1,
    LOG_LEVEL_WARNING = 2,
    LOG_LEVEL_INFO = 3,
    LOG_LEVEL_DEBUG = 4,
    LOG_LEVEL_VERBOSE = 5
};

// The configured threshold on the LogLevel scale, default LOG_LEVEL_INFO.
// The settings layer stores its log_level here whenever it publishes a
// settings record; a reload thus changes the filter for the next line.
extern RelaxedAtomic<int32_t> logLevel;

// Writes "<time> [<pid> <thread id>]<tag> <text>\n" when level is at or
// below the configured one. The line is written with one call, so lines of
// concurrent threads never interleave. category does not change the line.
void logMessage(int category, const std::string &text, int level);

// True when lines of this level are written; lets callers skip building
// texts that would be dropped.
bool logLevelEnabled(int level);

// Local time: style 1 "%Y%m%d-%H%M%S", 2 "%Y/%m/%d %a %H:%M:%S." plus six
// digits of microseconds, 3 "%Y-%m-%d %H:%M:%S"; any other style "".
std::string currentTimeString(int style);

// The readable form of a mangled type name, or the name itself.
std::string demangleTypeName(const char *rawName);
