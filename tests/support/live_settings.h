// Puts the live settings the log and the network layer own back to their
// defaults, for tests that change them.
#pragma once

#include "common/log.h"
#include "net/download_cache.h"
#include "net/http_client.h"

inline void restoreLiveSettings()
{
    logLevel = LOG_LEVEL_INFO;
    maxAllowedDownloadSize = 1048576;
    serveCacheOnFetchFail = false;
}
