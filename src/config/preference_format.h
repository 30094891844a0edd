// Tells the three forms of the preference file apart by their content.
#pragma once

#include <string>

enum class PreferenceFormat
{
    Yaml,
    Toml,
    Ini
};

// YAML when the text contains "common:" and reads as a YAML document whose
// top level has a "common" entry; else TOML when it reads as TOML with a
// top-level integer "version" other than 0; else INI. A YAML error counts as
// "not YAML" silently; a TOML error is logged at the debug level with the
// parser's message, which names the text sourceName (so every INI file that
// is not also TOML logs one such line). A text nested more deeply than any
// preference file is not tried as TOML, whose parser recurses without a
// limit. Never throws for any text.
PreferenceFormat detectPreferenceFormat(const std::string &text, const std::string &sourceName);
