/*
 * Decides which reader a preference text goes to by trying YAML, then TOML, and falling back to
 * INI.
 */
#include "config/preference_format.h"

#include "common/log.h"
#include "config/toml_values.h"

#include <yaml-cpp/yaml.h>

namespace {

bool isYamlPreferences(const std::string &text)
{
    // The substring test spares most INI and TOML texts a full YAML parse.
    if (text.find("common:") == std::string::npos)
        return false;
    try {
        const YAML::Node document = YAML::Load(text);
        // A scalar or empty document has size 0, so the short-circuit avoids subscripting it; any
        // subscript error is still caught below.
        return document.size() > 0 && document["common"].IsDefined();
    } catch (const YAML::Exception &) {
        return false;
    }
}

bool isTomlPreferences(const std::string &text, const std::string &sourceName)
{
    try {
        return isVersionedTOML(parseTOMLText(text, sourceName));
    } catch (const toml::exception &error) {
        logMessage(0, error.what(), LOG_LEVEL_DEBUG);
        return false;
    }
}

} // namespace

PreferenceFormat detectPreferenceFormat(const std::string &text, const std::string &sourceName)
{
    if (isYamlPreferences(text))
        return PreferenceFormat::Yaml;
    // Tried only after YAML fails, so a text accepted by both is read as YAML.
    if (isTomlPreferences(text, sourceName))
        return PreferenceFormat::Toml;
    return PreferenceFormat::Ini;
}
