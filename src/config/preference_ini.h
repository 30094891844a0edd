// The INI form of the preference file, read through the settings table.
#pragma once

#include "config/settings_table.h"

#include <string>

// Reads an INI preference text over read.settings: repeated sections are
// merged (a key counts with its first occurrence), a missing section reads
// as one without items, except that [surge_external_proxy], [node_pref],
// [userinfo], [aliases] and [tasks] are skipped when missing. Returns the
// empty text, or the INI reader's error text ("line N: reason") when the
// text does not parse; read is then unchanged. Imports run as
// applyLineList says.
std::string readIniPreferences(const std::string &text, PreferenceRead &read);
