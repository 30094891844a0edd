// Services of the process rather than of texts: sleeping, environment
// variables and random texts.
#pragma once

#include <string>

// Sleeps that many milliseconds, resuming after signals; returns at once for
// <= 0. Safe for concurrent use.
void sleepMillis(int milliseconds);

// The variable's value, or the empty text when it is unset. Safe for
// concurrent use while nobody changes the environment.
std::string environmentValue(const std::string &name);

// Random letters and digits; reseeds rand() with the time in seconds, so
// calls within one second return the same text. Never use it for secrets.
// Not safe for concurrent use: it reseeds the process-wide C random
// generator.
std::string randomAlnumString(int length);
