// The common file-or-URL fetch for everything loaded by path or link apart
// from subscriptions (rule sets, base and external configurations, scripts).
// Each call runs its task on a thread of its own. Safe for concurrent use.
#pragma once

#include <cstdint>
#include <future>
#include <string>

// Starts a new thread that reads path as a local file when it names a
// regular file inside the working directory (relative, no ".."), else
// downloads it with fetchUrl(path, proxy, ttl) (connecting to public
// addresses only with publicAddressesOnly) when it is an "http://",
// "https://" or "data:" link, else yields the empty text. Unreadable files
// and failed downloads give the empty text; an exception of the task is
// stored in the result and raised to every reader. With returnImmediately
// clear the result is ready when the call returns; with it set the call
// returns at once. The last holder of the result waits for the thread.
// Throws std::system_error when no thread can be started.
std::shared_future<std::string> fetchFileAsync(const std::string &path, const std::string &proxy, int32_t ttl,
                                               bool returnImmediately, bool publicAddressesOnly = false);

// fetchFileAsync with the flag clear; returns the text or raises the task's
// exception.
std::string fetchFileSync(const std::string &path, const std::string &proxy, int32_t ttl,
                          bool publicAddressesOnly = false);
