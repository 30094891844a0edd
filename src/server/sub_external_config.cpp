#include "server/sub_external_config.h"

#include "common/log.h"

bool applyExternalConfig(const std::string &path, const SubRequest &, const PreferenceSettings &, RequestSettings &)
{
    logMessage(0, "External configuration file provided. Loading...", LOG_LEVEL_INFO);
    // This build has no reader for external configurations yet: the request
    // goes on with the preference file's settings, as after a failed load.
    logMessage(0, "External configuration '" + path + "' not loaded: no reader in this build.", LOG_LEVEL_WARNING);
    return false;
}
