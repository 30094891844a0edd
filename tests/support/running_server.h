// Runs a WebServer on 127.0.0.1 at a free port on a thread of its own for the
// object's lifetime, the way start-up runs the service's server.
//
// The server object must outlive the process's use of it: workers are not
// joined on stop (as in the service), so give it static storage duration.
#pragma once

#include "server/web_server.h"

#include <string>
#include <thread>

class RunningServer
{
  public:
    // Starts the server and waits until it listens; throws
    // std::runtime_error when it does not within thirty seconds.
    explicit RunningServer(WebServer &server, int workerThreads = 4);
    // Asks the server to stop and waits for its looper to return.
    ~RunningServer();
    RunningServer(const RunningServer &) = delete;
    RunningServer &operator=(const RunningServer &) = delete;

    int port() const { return server_.listeningPort(); }
    // "http://127.0.0.1:" + port + target
    std::string url(const std::string &target) const;

  private:
    WebServer &server_;
    std::thread looper_;
};
