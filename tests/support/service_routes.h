// The service's route table (registerServiceRoutes) on a real server at
// 127.0.0.1. Tests steer it through the published settings record
// (`preferences`, then publishPreferences; see published_settings.h) and the
// working directory.
#pragma once

#include "support/running_server.h"

#include <functional>
#include <memory>
#include <string>

class ServiceRoutes
{
  public:
    // registerServiceRoutes(web, apiMode), then the routes of the test's own
    // that extraRoutes adds, served at once. Give the object static storage
    // duration: workers are not joined on stop (see RunningServer).
    explicit ServiceRoutes(bool apiMode, const std::function<void(WebServer &)> &extraRoutes = nullptr);

    // "http://127.0.0.1:" + port + target
    std::string url(const std::string &target) const { return running_->url(target); }

  private:
    WebServer web_;
    std::unique_ptr<RunningServer> running_;
};

// The table with API mode off, so "/get" and "/getlocal" exist too, started
// on first use and kept for the rest of the process.
ServiceRoutes &serviceRoutes();
// The table with API mode on (no "/get" nor "/getlocal"), started on first
// use and kept for the rest of the process.
ServiceRoutes &apiModeServiceRoutes();
