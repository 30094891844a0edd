#include "server/admin_endpoints.h"

#include "common/file.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "config/ruleset_reload.h"
#include "config/settings.h"
#include "net/download_cache.h"
#include "server/access_token.h"

#include <mutex>

namespace {

const std::string forbidden = "Forbidden\n";

// The token rule of the reload routes.
bool reloadAllowed(const ServerRequest &request, const PreferenceSettings &settings)
{
    return settings.api_access_token.empty() ||
           tokenMatches(getUrlArg(request.query, "token"), settings.api_access_token);
}

} // namespace

std::string handleVersion(ServerRequest &, ServerResponse &)
{
    return "tidewrangler v0.7.2 backend\n";
}

std::string handleRefreshRules(ServerRequest &request, ServerResponse &response)
{
    if (!reloadAllowed(request, *currentPreferences())) {
        response.status = 403;
        return forbidden;
    }
    std::lock_guard<std::mutex> lock(prefLoadMutex);
    reloadConfiguredRulesets();
    return "done\n";
}

std::string handleFlushCache(ServerRequest &request, ServerResponse &response)
{
    if (!tokenMatches(getUrlArg(request.query, "token"), currentPreferences()->api_access_token)) {
        response.status = 403;
        return "Forbidden";
    }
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
