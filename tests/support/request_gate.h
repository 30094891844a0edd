// Holds requests to the loopback server until the test opens the gate, so
// a test sees a download still running, or several running at once,
// without timing assumptions. Safe for concurrent use by multiple threads.
#pragma once

#include "support/loopback_http_server.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

class RequestGate
{
  public:
    RequestGate();
    // Opens the gate, so that no connection thread waits past the test.
    ~RequestGate();
    RequestGate(const RequestGate &) = delete;
    RequestGate &operator=(const RequestGate &) = delete;

    // A handler for LoopbackHttpServer::on that counts the request as
    // arrived, waits until the gate is open and then answers with response.
    // The handler may outlive the gate.
    LoopbackHttpServer::Handler hold(const LoopbackResponse &response);
    // Waits until count requests have arrived; false when they have not
    // within a bound far beyond any normal transfer (a failure, not a wait).
    bool waitForArrivals(size_t count);
    size_t arrivals() const;
    void open();

  private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        size_t arrived = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_;
};
