// The YAML form of the preference file, read through the settings table:
// the INI sections are maps, lists are sequences, and a key that is absent
// or null leaves its field (the tri-states are written all the same while
// their section is given). The differences from the INI form are named in
// the reader.
#pragma once

#include "config/settings_table.h"

#include <yaml-cpp/yaml.h>

// Reads the document over read.settings. Flags take yaml-cpp's boolean
// words (true/yes/on/y, false/no/off/n); a value of the wrong kind raises
// YAML::Exception, which ends the read with what came before it stored.
// Imports run as applyLineList says.
void parseYAMLPreferences(const YAML::Node &root, PreferenceRead &read);
