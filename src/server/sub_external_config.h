// Where the external configuration of a conversion request plugs into the
// per-request settings: the configuration named by "config", or the
// configured default one, replaces parts of the preference file's settings
// before the query arguments apply.
#pragma once

#include "config/settings.h"
#include "server/sub_arguments.h"

#include <string>

struct RequestSettings;

// Reads the external configuration at path into the request's settings.
// Returns true when it was read and applied; false leaves the settings as
// they were (the caller then ignores the "groups" and "ruleset" arguments
// all the same).
bool applyExternalConfig(const std::string &path, const SubRequest &request, const PreferenceSettings &settings,
                         RequestSettings &out);
