#include "support/service_routes.h"

#include "server/startup.h"

#include <memory>

namespace {

struct RoutedServer
{
    WebServer web;
    std::unique_ptr<RunningServer> running;

    explicit RoutedServer(bool apiMode)
    {
        registerServiceRoutes(web, apiMode);
        running = std::make_unique<RunningServer>(web);
    }
};

} // namespace

RunningServer &serviceRoutes(bool apiMode)
{
    if (apiMode) {
        static RoutedServer withApiMode(true);
        return *withApiMode.running;
    }
    static RoutedServer withoutApiMode(false);
    return *withoutApiMode.running;
}
