/*
 * Each accessor keeps a function-local static, so the first call registers the routes and starts
 * serving, and later calls reuse it.
 */
#include "support/service_routes.h"

#include "server/startup.h"

ServiceRoutes::ServiceRoutes(bool apiMode, const std::function<void(WebServer &)> &extraRoutes)
{
    registerServiceRoutes(web_, apiMode);
    if (extraRoutes)
        extraRoutes(web_);
    running_ = std::make_unique<RunningServer>(web_);
}

ServiceRoutes &serviceRoutes()
{
    static ServiceRoutes instance(false);
    return instance;
}

ServiceRoutes &apiModeServiceRoutes()
{
    static ServiceRoutes instance(true);
    return instance;
}
