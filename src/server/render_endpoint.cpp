/*
 * Serves a rendered template. handleRender takes one settings snapshot, checks the path with
 * isServedTemplate, fetches the file through fetchFileSync using the configured proxy and cache,
 * then renders it with the configured globals and the query arguments as request variables.
 */
#include "server/render_endpoint.h"

#include "common/file.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "config/settings.h"
#include "config/template_settings.h"
#include "net/file_fetch.h"
#include "server/sub_arguments.h"
#include "server/sub_output.h"
#include "template/template_renderer.h"
#include "template/template_scope.h"

#include <filesystem>
#include <system_error>

std::string handleRender(ServerRequest &request, ServerResponse &response)
{
    // One snapshot is used for the whole request, so a settings change cannot mix old and new
    // values.
    const PreferenceSnapshot settings = currentPreferences();
    const std::string path = urlDecode(getUrlArg(request.query, "path"));
    logMessage(0, "Trying to render template '" + path + "'...", LOG_LEVEL_INFO);
    // Checked before fetching, so fetchFileSync is never asked for a file outside the template
    // directory.
    if (!isServedTemplate(path, settings->template_path))
        return answerWithStatus(response, 404, "Not found");
    const std::string content =
        fetchFileSync(path, resolveProxySetting(settings->proxy_config), settings->cache_config);
    // Covers both an empty file and a fetch that refused the path.
    if (content.empty())
        return answerWithStatus(response, 400, "File empty or out of scope");
    template_args variables;
    variables.global_map = settings->template_globals;
    variables.request_map = queryArgumentMap(request.query);
    std::string output;
    if (render_template(content, variables, output, settings->template_path, templateSettingsOf(*settings)) != 0) {
        response.status = 400;
        logMessage(0, "Render failed with error.", LOG_LEVEL_WARNING);
        // On failure output holds the renderer's error text, which boundedRenderError cuts to a
        // bounded size.
        return boundedRenderError(output);
    }
    logMessage(0, "Render completed.", LOG_LEVEL_INFO);
    return output;
}

bool isServedTemplate(const std::string &path, const std::string &templateDirectory)
{
    // A NUL would end the name the file system sees before the text does.
    if (path.find('\0') != std::string::npos)
        return false;
    std::error_code error;
    // canonical fails for a path that does not exist, so a missing directory or file returns
    // false.
    const std::filesystem::path directory = std::filesystem::canonical(templateDirectory, error);
    if (error)
        return false;
    const std::filesystem::path file = std::filesystem::canonical(path, error);
    if (error)
        return false;
    // Comparing canonical paths means neither links nor ".." segments can lead outside the
    // directory.
    return isInsideDirectory(file.string(), directory.string()) && isRegularFile(file.string());
}
