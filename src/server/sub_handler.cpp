/*
 * Runs one conversion request through its stages, threading a SubRequest, one preference snapshot,
 * the template variables and the per-request settings from step to step. Each stage reports
 * failure by returning false with an error text, which becomes a 400 reply, and the later stages
 * are skipped. The two public handlers differ only in the SubAccess they pass. The shortcut
 * rewrites the query and re-enters handleSub.
 */
#include "server/sub_handler.h"

#include "common/url.h"
#include "config/preference_loader.h"
#include "config/settings.h"
#include "server/sub_arguments.h"
#include "server/sub_nodes.h"
#include "server/sub_output.h"
#include "server/sub_settings.h"
#include "template/template_renderer.h"

#include <vector>

namespace {

// A missing header gives an empty text, so a request without "User-Agent" is settled as if its
// agent were empty.
std::string headerValue(const HeaderMap &headers, const std::string &name)
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

std::string convert(ServerRequest &request, ServerResponse &response, SubAccess access)
{
    SubRequest sub;
    std::string error;
    // The target is settled before any reload, so an empty or unknown target is refused without
    // re-reading the preference file.
    if (!settleTarget(request.query, headerValue(request.headers, "User-Agent"), sub, error))
        return answerWithStatus(response, 400, error);
    if (shouldReloadPreferences(*currentPreferences()))
        loadPreferences();
    // Every later step reads this one record, whatever reloads meanwhile.
    const PreferenceSnapshot settings = currentPreferences();
    if (!readRequestArguments(request.query, *settings, sub, error, access))
        return answerWithStatus(response, 400, error);

    // The same variables object goes to the settings, output and base rendering, so variables
    // added along the way reach the templates.
    template_args variables;
    variables.global_map = settings->template_globals;
    variables.request_map = sub.request_variables;
    RequestSettings requestSettings;
    buildRequestSettings(sub, settings, request.headers, variables, requestSettings);

    std::vector<Proxy> nodes;
    if (!collectRequestNodes(sub, *settings, requestSettings, response.headers, nodes, error))
        return answerWithStatus(response, 400, error);

    std::string output;
    if (!writeRequestProfile(sub, request.query, *settings, requestSettings, nodes, variables, response.headers, output,
                             error))
        return answerWithStatus(response, 400, error);
    return output;
}

} // namespace

std::string handleSub(ServerRequest &request, ServerResponse &response)
{
    return convert(request, response, SubAccess::ByToken);
}

std::string handleAdmittedSub(ServerRequest &request, ServerResponse &response)
{
    return convert(request, response, SubAccess::Admitted);
}

std::string handleSub2ClashR(ServerRequest &request, ServerResponse &response)
{
    std::string link, error;
    if (!readShortcutLink(request.query, "sublink", "", link, error))
        return answerWithStatus(response, 400, error);
    // The whole query is replaced, so any other argument of the original query, "token" included,
    // is lost; the rewritten request is checked ByToken.
    request.query = "target=clashr&url=" + urlEncode(link);
    return handleSub(request, response);
}
