// The TOML form of an external configuration: the table "custom" with the
// scalar settings and "template_args", and the top-level arrays of tables
// "custom_groups", "rulesets", "emoji" and "rename_node".
#pragma once

#include "config/external_config.h"

#include <toml.hpp>

// Reads the document into record: present keys of "custom" replace their
// fields (booleans for the flags and emoji switches, strings for seven base
// configurations; "loon_rule_base" is not read), the four lists are replaced
// (empty when absent) after their imports are expanded as access allows.
// Returns 0, or -1 when the rule sets after expansion are more than
// settings.max_allowed_rulesets (not 0), with groups already stored. Raises
// toml::exception for wrong types and bad entries, std::out_of_range for a
// missing "custom" or entry member.
int loadExternalTOML(const toml::value &root, ExternalConfig &record, const PreferenceSettings &settings,
                     ImportAccess access);

// Stores one "template_args" pair in args' local map: the value as its TOML
// text (a string keeps its quotes), under the key, which must be a string
// (toml::type_error otherwise).
void addTemplateArgFromTOML(const toml::value &key, const toml::value &value, template_args &args);
