/*
 * Routes requests for WebServer. dispatchRoute splits the query off the path, answers OPTIONS
 * through preflightMatches, and runs an exact method-and-path match through runHandler. Otherwise
 * it falls back to the configured URI aliases, then to static files. Return values: 0 means the
 * body and response are filled, 1 means a preflight was accepted, 2 means the body holds the alias
 * target, and -1 means nothing matched.
 */
#include "common/log.h"
#include "common/string_utils.h"
#include "config/settings.h"
#include "server/loopback_host.h"
#include "server/static_files.h"
#include "server/web_server.h"

#include <algorithm>
#include <typeinfo>

namespace {

std::string internalErrorText(const ServerRequest &request, const std::string &exceptionType)
{
    return "Internal server error while processing request path '" + request.path + "' with arguments '" +
           request.query + "'!" + "\n  exception: " + exceptionType;
}

} // namespace

int WebServer::dispatchRoute(ServerRequest &request, ServerResponse &response, std::string &body)
{
    if (logLevelEnabled(LOG_LEVEL_VERBOSE))
        logMessage(0, "handle_cmd:    " + request.method + " handle_uri:    " + request.path, LOG_LEVEL_VERBOSE);
    const size_t mark = request.path.find('?');
    // Split at the first "?", so any later "?" stays inside the query.
    if (mark != std::string::npos) {
        request.query = request.path.substr(mark + 1);
        request.path.erase(mark);
    }

    if (request.method == "OPTIONS")
        return preflightMatches(request) ? 1 : -1;

    // The first route whose method and path both match exactly wins.
    for (const RouteEntry &route : routes)
        if (route.method == request.method && route.path == request.path)
            return runHandler(route, request, response, body);

    const PreferenceSnapshot settings = currentPreferences();
    const auto alias = settings->uri_aliases.find(request.path);
    if (alias != settings->uri_aliases.end()) {
        body = alias->second;
        if (!request.query.empty())
            body += (body.find('?') == std::string::npos ? "?" : "&") + request.query;
        return 2;
    }
    // Static files are served only for GET and only when a root is configured.
    if (!settings->serve_file_root.empty() && request.method == "GET")
        return serveStaticFile(settings->serve_file_root, request.path, response.mime, body) == 0 ? 0 : -1;
    return -1;
}

int WebServer::runHandler(const RouteEntry &route, ServerRequest &request, ServerResponse &response, std::string &body)
{
    if (route.loopback_only) {
        // Cleared before the check, so the 403 answer also goes out without cross-origin
        // permission.
        response.cross_origin = false;
        // Any Origin header is refused, since only a request sent from a page carries one.
        if (request.headers.count("Origin") || !isLoopbackHost(request.host)) {
            response.status = 403;
            response.mime = route.mime;
            body = "Forbidden\n";
            return 0;
        }
    }
    try {
        body = route.handler(request, response);
        // The route's mime type is set only on success; a thrown handler answers as text/plain.
        response.mime = route.mime;
        return 0;
    } catch (const std::exception &error) {
        // The text names the demangled exception type and its what(), and is both logged and sent
        // as the 500 body.
        body = internalErrorText(request, demangleTypeName(typeid(error).name())) + "\n  what(): " + error.what();
    } catch (...) {
        // Not a standard exception: nothing more to tell, but the worker
        // must live on.
        body = internalErrorText(request, "unknown");
    }
    response.mime = "text/plain";
    response.status = 500;
    logMessage(0, body, LOG_LEVEL_ERROR);
    return 0;
}

bool WebServer::preflightMatches(const ServerRequest &request) const
{
    // Example: "GET, POST" loses its commas, becomes "GET POST", and splits into GET and POST; a
    // route matches when its path is the requested one and its method is in that list.
    std::string methods = request.body;
    methods.erase(std::remove(methods.begin(), methods.end(), ','), methods.end());
    const std::vector<std::string> requested = split(methods, " ");
    for (const RouteEntry &route : routes)
        if (route.path == request.path &&
            std::find(requested.begin(), requested.end(), route.method) != requested.end())
            return true;
    return false;
}
