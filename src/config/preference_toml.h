// The TOML form of the preference file, read through the settings table
// where its keys keep the INI names and types; its own layout (required
// tables, top-level arrays of tables for groups, rule sets, aliases and
// tasks) is named in the reader.
#pragma once

#include "config/settings_table.h"

#include <toml.hpp>

// Reads the document over read.settings. A present key must have the type
// of its field (booleans for the tri-states, arrays of strings for lists);
// an absent key leaves the field, except that default_url, insert_url,
// filter_script, the rule lists, groups, rule sets, tasks, aliases,
// template globals, template_path and log_level are always written. Raises
// toml::exception for a wrong type or a bad entry, and std::out_of_range
// for a missing required table or entry member; the read stops there with
// what came before stored. Imports of the lists read any local file, or are
// dropped unread when read.expandImports is off.
void readTOMLConf(const toml::value &root, PreferenceRead &read);

// Stores one "globals" pair: the value, then the key, must be strings
// (toml::type_error otherwise).
void addTemplateGlobalFromTOML(const toml::value &key, const toml::value &value, PreferenceSettings &settings);

// Stores one alias: the target, then the uri, must be strings
// (toml::type_error otherwise).
void addAliasFromTOML(const toml::value &uri, const toml::value &target, PreferenceSettings &settings);
