/*
 * Decides, from the preference record and a request's token, whether the request may read local
 * paths and whether its downloads must keep to public addresses. Trust comes from
 * isRequestTrusted. Local paths are matched against the configured rule sets by exact string
 * comparison of their rulesetLocation, so a differently spelled path to the same file is still
 * refused.
 */
#include "server/source_access.h"

#include "common/string_utils.h"
#include "common/url.h"
#include "generator/rules/ruleset_loading.h"
#include "server/sub_arguments.h"

#include <algorithm>

namespace {

bool isLoopbackListen(const std::string &address)
{
    return startsWith(address, "127.") || address == "::1" || address == "localhost";
}

bool isConfiguredLocation(const std::string &location, const PreferenceSettings &settings)
{
    return std::any_of(settings.rulesets.begin(), settings.rulesets.end(), [&](const RulesetConfig &config) {
        RulesetFormat format;
        // Inline rule sets name no location, so they never match; the format that rulesetLocation
        // fills in is not used.
        return !isInlineRuleset(config) && rulesetLocation(config.url, format) == location;
    });
}

} // namespace

bool needsPublicAddresses(bool trusted, const PreferenceSettings &settings)
{
    return !trusted && !isLoopbackListen(settings.listen);
}

SourceAccess sourceAccessOf(const std::string &query, const PreferenceSettings &settings)
{
    SourceAccess access;
    access.trusted = isRequestTrusted(settings, getUrlArg(query, "token"));
    access.public_addresses_only = needsPublicAddresses(access.trusted, settings);
    return access;
}

bool namesLocalFile(const std::string &source)
{
    return !isFetchableUrl(source);
}

bool mayReadLocation(const std::string &location, bool trusted, const PreferenceSettings &settings)
{
    return trusted || !namesLocalFile(location) || isConfiguredLocation(location, settings);
}

bool mayReadRuleset(const RulesetConfig &config, bool trusted, const PreferenceSettings &settings)
{
    RulesetFormat format;
    return isInlineRuleset(config) || mayReadLocation(rulesetLocation(config.url, format), trusted, settings);
}

std::string refuseLocalFile(ServerResponse &response)
{
    return answerWithStatus(response, 403, "Local files are not served to this request.");
}
