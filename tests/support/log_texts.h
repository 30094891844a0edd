// Reads back the log lines a test captured from the error stream, without
// their time and thread prefix, and sets the log level for one test.
#pragma once

#include "common/log.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Each line as "<tag> <text>", e.g. "[VERB] Filter done."; lines that are
// not log lines (a script's error report) are left out.
inline std::vector<std::string> logTexts(const std::string &captured)
{
    std::vector<std::string> texts;
    std::istringstream stream(captured);
    std::string line;
    while (std::getline(stream, line)) {
        const size_t tag = line.find("][");
        if (tag != std::string::npos)
            texts.push_back(line.substr(tag + 1));
    }
    return texts;
}

class ScopedLogLevel
{
  public:
    explicit ScopedLogLevel(int32_t level) : saved_(logLevel) { logLevel = level; }
    ~ScopedLogLevel() { logLevel = saved_; }
    ScopedLogLevel(const ScopedLogLevel &) = delete;
    ScopedLogLevel &operator=(const ScopedLogLevel &) = delete;

  private:
    int32_t saved_;
};
