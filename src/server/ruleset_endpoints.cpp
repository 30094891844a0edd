/*
 * Implements the two rule-set routes. Each reads one preference snapshot and works out the
 * request's SourceAccess from its token. Each refuses with 403 before any read when a named local
 * path is not allowed. handleGetRuleset turns the decoded "|" list into rule-set configuration
 * lines, caps and checks them, and loads them with the snapshot's load settings narrowed to public
 * addresses when the access requires it. It then renders them for the chosen client type.
 * handleConvert fetches one location directly and normalizes its text.
 */
#include "server/ruleset_endpoints.h"

#include "common/base64.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "config/config_lines.h"
#include "config/ruleset_reload.h"
#include "config/settings.h"
#include "generator/rules/ruleset_loading.h"
#include "generator/rules/ruleset_text.h"
#include "generator/rules/served_ruleset.h"
#include "net/file_fetch.h"
#include "server/source_access.h"
#include "server/sub_settings.h"

namespace {

const std::string invalidRequest = "Invalid request!";

std::string refuse(ServerResponse &response)
{
    return answerWithStatus(response, 400, invalidRequest);
}

} // namespace

std::string handleGetRuleset(ServerRequest &request, ServerResponse &response)
{
    const PreferenceSnapshot settings = currentPreferences();
    const std::string urls = base64UrlDecode(getUrlArg(request.query, "url"));
    const std::string typeText = getUrlArg(request.query, "type");
    const std::string group = base64UrlDecode(getUrlArg(request.query, "group"));
    const int32_t type = toInt(typeText, 0);
    if (urls.empty() || typeText.empty() || !isServedRulesetType(type) ||
        (type == static_cast<int32_t>(ServedRulesetType::QuantumultX) && group.empty()))
        return refuse(response);

    // Splitting on "|" gives one piece per rule set, and the prefix below makes each piece look
    // like a preference line: a piece P becomes "ruleset,P" for parseRulesetLines.
    std::vector<std::string> lines = split(urls, "|");
    for (std::string &line : lines)
        line = "ruleset," + line;
    std::vector<RulesetConfig> configs = parseRulesetLines(lines);
    // The cap is applied before the access checks, so only the rule sets kept are checked and
    // later loaded.
    limitRequestRulesets(configs, *settings);
    const SourceAccess access = sourceAccessOf(request.query, *settings);
    // One disallowed entry refuses the whole request, and this happens before anything is fetched.
    for (const RulesetConfig &config : configs) {
        if (!mayReadRuleset(config, access.trusted, *settings))
            return refuseLocalFile(response);
    }

    RulesetLoadSettings load = rulesetLoadSettings(*settings);
    // Only the address restriction is taken from the request; proxy, cache and other load settings
    // stay as the snapshot gives them.
    load.public_addresses_only = access.public_addresses_only;
    std::vector<RulesetContent> rulesets;
    refreshRulesets(configs, rulesets, load);
    std::string output;
    if (!writeServedRuleset(rulesets, static_cast<ServedRulesetType>(type), group, output))
        return refuse(response);
    return output;
}

std::string handleConvert(ServerRequest &request, ServerResponse &response)
{
    const PreferenceSnapshot settings = currentPreferences();
    const std::string url = urlDecode(getUrlArg(request.query, "url"));
    const int32_t type = toInt(getUrlArg(request.query, "type"), 0);
    const SourceAccess access = sourceAccessOf(request.query, *settings);
    // An empty url skips the access check and is passed to fetchFileSync as it stands.
    if (!url.empty() && !mayReadLocation(url, access.trusted, *settings))
        return refuseLocalFile(response);
    const std::string text = fetchFileSync(url, resolveProxySetting(settings->proxy_ruleset), settings->cache_ruleset,
                                           access.public_addresses_only);
    return normalizeRuleset(text, static_cast<RulesetFormat>(type));
}
