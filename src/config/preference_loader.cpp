#include "config/preference_loader.h"

#include "common/file.h"
#include "common/log.h"
#include "config/preference_format.h"
#include "config/preference_ini.h"
#include "config/preference_toml.h"
#include "config/preference_yaml.h"
#include "config/settings.h"
#include "config/settings_table.h"
#include "config/toml_values.h"

#include <exception>
#include <mutex>
#include <utility>

namespace {

std::function<void()> &scheduleRefresher()
{
    static std::function<void()> refresher;
    return refresher;
}

// Reads text over read.settings in the format its content shows; returns
// the empty text or the reason it failed. readAsIni tells whether the INI
// reader made the read.
std::string readPreferenceText(const std::string &text, PreferenceRead &read, bool &readAsIni)
{
    readAsIni = false;
    // A read starts with these lists empty, whatever the format.
    read.settings.exclude_remarks.clear();
    read.settings.include_remarks.clear();
    read.settings.custom_proxy_group.clear();
    read.settings.rulesets.clear();
    // A YAML or TOML document whose reading fails is read again as INI, over
    // what its reader stored; other errors end the read.
    switch (detectPreferenceFormat(text, read.settings.pref_file)) {
    case PreferenceFormat::Yaml:
        try {
            parseYAMLPreferences(YAML::Load(text), read);
            return std::string();
        } catch (const YAML::Exception &) {
        }
        break;
    case PreferenceFormat::Toml:
        try {
            readTOMLConf(parseTOMLText(text, read.settings.pref_file), read);
            return std::string();
        } catch (const toml::exception &error) {
            logMessage(0, error.what(), LOG_LEVEL_DEBUG);
        }
        break;
    case PreferenceFormat::Ini:
        break;
    }
    readAsIni = true;
    return readIniPreferences(text, read);
}

// Makes next the record in force; next receives the previous one, which the
// caller releases outside the locks.
void commitPreferences(PreferenceSettings &next)
{
    std::scoped_lock lists(emojiRulesMutex, renameRulesMutex, streamRulesMutex, timeRulesMutex);
    std::swap(preferences, next);
}

void logLoadFailure(const std::string &reason)
{
    logMessage(0, "Unable to load preference settings. Reason: " + reason, LOG_LEVEL_FATAL);
}

} // namespace

void loadPreferences()
{
    std::lock_guard<std::mutex> lock(prefLoadMutex);
    logMessage(0, "Reading preference settings...", LOG_LEVEL_INFO);
    try {
        PreferenceRead read{copyPreferences()};
        const std::string &path = read.settings.pref_file;
        if (!isRegularFile(path)) {
            logLoadFailure("line 0: Target does not exist");
            return;
        }
        bool readAsIni = false;
        const std::string reason = readPreferenceText(fileGet(path), read, readAsIni);
        if (!reason.empty()) {
            logLoadFailure(reason);
            return;
        }
        commitPreferences(read.settings);
        publishPreferences();
        if (readAsIni)
            logMessage(0, "Read preference settings completed.", LOG_LEVEL_INFO);
        if (read.tasksRead && scheduleRefresher())
            scheduleRefresher()();
    } catch (const std::exception &error) {
        logLoadFailure(error.what());
    }
}

std::string checkPreferenceText(const std::string &text)
{
    try {
        PreferenceRead read{*currentPreferences()};
        read.expandImports = false;
        bool readAsIni = false;
        return readPreferenceText(text, read, readAsIni);
    } catch (const std::exception &error) {
        return error.what();
    }
}

void setScheduleRefresher(std::function<void()> refresher)
{
    scheduleRefresher() = std::move(refresher);
}
