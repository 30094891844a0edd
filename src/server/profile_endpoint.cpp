#include "server/profile_endpoint.h"

#include "common/base64.h"
#include "common/file.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "config/settings.h"
#include "server/access_token.h"
#include "server/sub_handler.h"

namespace {

const std::string profileSection = "Profile";

// Parses a profile's text; false when it failed and left no [Profile]
// section, the only case in which nothing of it is usable.
bool parseProfile(const std::string &text, IniDocument &profile)
{
    return profile.parse(text) == 0 || profile.sections.count(profileSection) != 0;
}

// The main profile's url joined with those of the further profiles.
std::string combinedUrl(const std::vector<std::string> &names, const std::string &mainUrl)
{
    logMessage(0, "Multiple profiles are provided. Trying to combine profiles...", LOG_LEVEL_FATAL);
    std::string url = mainUrl;
    for (size_t i = 1; i < names.size(); ++i) {
        const std::string &name = names[i];
        // The same scope as the main profile: nothing outside the working
        // directory is read, nor is its existence told.
        if (!isRegularFile(name, true)) {
            logMessage(0, "Ignoring non-exist profile '" + name + "'...", LOG_LEVEL_WARNING);
            continue;
        }
        IniDocument profile;
        if (!parseProfile(fileGet(name, true), profile)) {
            logMessage(0, "Ignoring broken profile '" + name + "'...", LOG_LEVEL_WARNING);
            continue;
        }
        const std::string further = profile.get(profileSection, "url");
        if (further.empty()) {
            logMessage(0, "Profile '" + name + "' does not have url key. Skipping...", LOG_LEVEL_INFO);
            continue;
        }
        url += "|" + further;
        logMessage(0, "Profile url from '" + name + "' added.", LOG_LEVEL_INFO);
    }
    return url;
}

// Whether a request from the network may have the profile: by the
// profile's own token when it names that profile alone, else by the
// configured one.
bool admits(const std::string &token, size_t profileCount, const IniItems &items, const PreferenceSettings &settings)
{
    const auto profileToken = items.find("profile_token");
    if (profileCount == 1 && profileToken != items.end())
        return tokenMatches(token, profileToken->second);
    return tokenMatches(token, settings.api_access_token);
}

} // namespace

std::string queryFromItems(const IniItems &items, const std::vector<std::string> &leftOut)
{
    std::string query;
    for (const auto &[name, value] : items) {
        if (contains(leftOut, name))
            continue;
        if (!query.empty())
            query += "&";
        query += name + "=" + urlEncode(value);
    }
    return query;
}

std::string answerProfile(ServerRequest &request, ServerResponse &response, ProfileCaller caller)
{
    const bool fromNetwork = caller == ProfileCaller::Network;
    const std::string token = urlDecode(getUrlArg(request.query, "token"));
    const std::vector<std::string> names = split(urlDecode(getUrlArg(request.query, "name")), "|");
    if ((fromNetwork && token.empty()) || names.empty())
        return answerWithStatus(response, 403, "Forbidden");
    const std::string &mainName = names.front();
    if (!isRegularFile(mainName, true))
        return answerWithStatus(response, 404, "Profile not found");
    const std::string text = fileGet(mainName, true);
    logMessage(0, "Trying to load profile '" + mainName + "'.", LOG_LEVEL_INFO);
    IniDocument profile;
    if (!parseProfile(text, profile)) {
        logMessage(0, "Load profile failed! Reason: " + profile.lastErrorText(), LOG_LEVEL_ERROR);
        return answerWithStatus(response, 500, "Broken profile!");
    }
    logMessage(0, "Trying to parse profile '" + mainName + "'.", LOG_LEVEL_INFO);
    IniItems items;
    profile.getSectionItems(profileSection, items);
    if (items.empty()) {
        logMessage(0, "Load profile failed! Reason: Empty Profile section", LOG_LEVEL_ERROR);
        return answerWithStatus(response, 500, "Broken profile!");
    }

    const PreferenceSnapshot settings = currentPreferences();
    if (fromNetwork && !admits(token, names.size(), items, *settings))
        return answerWithStatus(response, 403, "Forbidden");

    if (names.size() > 1) {
        const auto mainUrl = items.find("url");
        const std::string url = combinedUrl(names, mainUrl == items.end() ? "" : mainUrl->second);
        if (mainUrl == items.end())
            items.emplace("url", url);
        else
            mainUrl->second = url;
    }
    items.emplace("profile_data", base64Encode(settings->managed_config_prefix + "/getprofile?" + request.query));
    request.query = queryFromItems(items) + "&" + request.query;
    // Admitted here, so the conversion runs with the service's token.
    return handleAdmittedSub(request, response);
}

std::string handleGetProfile(ServerRequest &request, ServerResponse &response)
{
    return answerProfile(request, response, ProfileCaller::Network);
}
