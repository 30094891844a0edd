#include "config/preference_format.h"

#include "common/log.h"

#include <toml.hpp>
#include <yaml-cpp/yaml.h>

#include <sstream>

namespace {

// Brackets and braces open arrays and tables in TOML; the count ignores
// quoting, which only errs on the safe side.
constexpr int maxTomlNesting = 64;

bool nestedTooDeeply(const std::string &text)
{
    int depth = 0;
    for (char c : text) {
        if (c == '[' || c == '{') {
            if (++depth > maxTomlNesting)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

bool isYamlPreferences(const std::string &text)
{
    if (text.find("common:") == std::string::npos)
        return false;
    try {
        const YAML::Node document = YAML::Load(text);
        return document.size() > 0 && document["common"].IsDefined();
    } catch (const YAML::Exception &) {
        return false;
    }
}

bool isTomlPreferences(const std::string &text, const std::string &sourceName)
{
    if (nestedTooDeeply(text)) {
        logMessage(0, sourceName + ": nested too deeply to be read as TOML", LOG_LEVEL_DEBUG);
        return false;
    }
    try {
        std::istringstream stream(text);
        const toml::value document = toml::parse(stream, sourceName);
        if (!document.is_table() || !document.contains("version"))
            return false;
        const toml::value &version = document.at("version");
        return version.is_integer() && version.as_integer() != 0;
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
    if (isTomlPreferences(text, sourceName))
        return PreferenceFormat::Toml;
    return PreferenceFormat::Ini;
}
