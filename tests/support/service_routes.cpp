#include "support/service_routes.h"

#include "server/startup.h"

#include <memory>

namespace {

// Never destroyed before exit: workers are not joined on stop.
struct ServiceRoutes
{
    WebServer web;
    std::unique_ptr<RunningServer> running;

    ServiceRoutes()
    {
        registerServiceRoutes(web, false);
        running = std::make_unique<RunningServer>(web);
    }
};

} // namespace

RunningServer &serviceRoutes()
{
    static ServiceRoutes instance;
    return *instance.running;
}
