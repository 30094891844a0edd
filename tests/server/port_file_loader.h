// Stands in for the settings layer's preference loader, which this build
// does not have yet, in the tests of the reload routes: a preference text is
// "port=" and a number, and loading it sets the port of the settings in
// force and publishes them.
#pragma once

#include "common/file.h"
#include "common/string_utils.h"
#include "config/settings.h"
#include "server/admin_endpoints.h"

#include <mutex>

inline std::string checkPortText(const std::string &text)
{
    return startsWith(text, "port=") ? "" : "not a port line";
}

inline void loadPortFile()
{
    std::lock_guard<std::mutex> lock(prefLoadMutex);
    const std::string text = fileGet(preferences.pref_file);
    if (!checkPortText(text).empty())
        return;
    preferences.port = toInt(text.substr(5));
    publishPreferences();
}

inline PreferenceLoader portFileLoader()
{
    return PreferenceLoader{loadPortFile, checkPortText};
}
