/*
 * Implements the maintenance routes. Each guarded route reads the current preference snapshot and
 * checks the raw query token, then reloads, rewrites or fetches and returns the body text, setting
 * a status only through answerWithStatus. Every reloadConfiguredRulesets call here holds
 * prefLoadMutex. The update route validates and writes the file before taking the same reload path
 * as "/readconf".
 */
#include "server/admin_endpoints.h"

#include "common/file.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "config/preference_loader.h"
#include "config/ruleset_reload.h"
#include "config/settings.h"
#include "net/download_cache.h"
#include "server/access_token.h"
#include "server/multipart.h"

#include <mutex>

namespace {

const std::string forbidden = "Forbidden\n";

// The token rule of the reload routes.
bool reloadAllowed(const ServerRequest &request, const PreferenceSettings &settings)
{
    // An empty configured token admits every request; otherwise the argument must match it
    // exactly, e.g. "token=abc" against "abc".
    return settings.api_access_token.empty() ||
           tokenMatches(getUrlArg(request.query, "token"), settings.api_access_token);
}

// After a reload of the preference file: the rule sets too, unless they are
// loaded for every request anyway.
void reloadRulesetsUnlessPerRequest()
{
    // The snapshot is taken anew after loadPreferences, so the flag of the file just read decides.
    if (currentPreferences()->update_ruleset_on_request)
        return;
    std::lock_guard<std::mutex> lock(prefLoadMutex);
    reloadConfiguredRulesets();
}

} // namespace

std::string handleVersion(ServerRequest &, ServerResponse &)
{
    return "tidewrangler v0.7.2 backend\n";
}

std::string handleRefreshRules(ServerRequest &request, ServerResponse &response)
{
    if (!reloadAllowed(request, *currentPreferences()))
        return answerWithStatus(response, 403, forbidden);
    std::lock_guard<std::mutex> lock(prefLoadMutex);
    reloadConfiguredRulesets();
    return "done\n";
}

std::string handleReadConf(ServerRequest &request, ServerResponse &response)
{
    if (!reloadAllowed(request, *currentPreferences()))
        return answerWithStatus(response, 403, forbidden);
    loadPreferences();
    reloadRulesetsUnlessPerRequest();
    return "done\n";
}

std::string handleUpdateConf(ServerRequest &request, ServerResponse &response)
{
    // One snapshot serves both the token check and the pref_file path, so the token checked and
    // the file replaced belong to the same record.
    const PreferenceSnapshot settings = currentPreferences();
    // Without a configured token anyone who reaches the port could rewrite
    // the preferences, and with them the scripts the service runs.
    if (settings->api_access_token.empty() || !reloadAllowed(request, *settings))
        return answerWithStatus(response, 403, forbidden);
    const std::string type = getUrlArg(request.query, "type");
    std::string content;
    if (type == "form") {
        content = extractMultipartContent(request.body);
    } else if (type == "direct") {
        content = request.body;
    } else {
        return answerWithStatus(response, 501, "Not Implemented\n");
    }
    // Validation comes before the write, so a rejected text never replaces the file that the
    // service reloads.
    const std::string reason = checkPreferenceText(content);
    if (!reason.empty())
        return answerWithStatus(response, 400, reason + "\n");
    if (fileReplace(settings->pref_file, content) != 0)
        return answerWithStatus(response, 500, "Cannot write the preference file\n");
    loadPreferences();
    reloadRulesetsUnlessPerRequest();
    return "done\n";
}

std::string handleFlushCache(ServerRequest &request, ServerResponse &response)
{
    // Unlike the reload routes, this compares directly, so an unset token is met only by an empty
    // argument.
    if (!tokenMatches(getUrlArg(request.query, "token"), currentPreferences()->api_access_token))
        return answerWithStatus(response, 403, "Forbidden");
    clearDownloadCache();
    return "done";
}

std::string handleGet(ServerRequest &request, ServerResponse &)
{
    return fetchUrl(urlDecode(getUrlArg(request.query, "url")), "", 0);
}

std::string handleGetLocal(ServerRequest &request, ServerResponse &)
{
    return fileGet(urlDecode(getUrlArg(request.query, "path")));
}
