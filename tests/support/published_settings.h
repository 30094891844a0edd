// Settings records for tests that run the service's routes in this
// process: publishing one as the current record, and the built-in defaults
// again when the test ends.
#pragma once

#include "config/settings.h"

// Publishes start, changed by change(PreferenceSettings &), as the current
// record (through `preferences`).
template <typename Change> void publishSettings(const PreferenceSettings &start, Change change)
{
    preferences = start;
    change(preferences);
    publishPreferences();
}

// Publishes the built-in defaults when it goes out of scope.
class DefaultSettingsAtEnd
{
  public:
    DefaultSettingsAtEnd() = default;
    ~DefaultSettingsAtEnd()
    {
        preferences = PreferenceSettings();
        publishPreferences();
    }
    DefaultSettingsAtEnd(const DefaultSettingsAtEnd &) = delete;
    DefaultSettingsAtEnd &operator=(const DefaultSettingsAtEnd &) = delete;
};
