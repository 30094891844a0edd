// Holds requests to the loopback server, or to a route of a server under
// test, until the test opens the gate, so a test sees a download or a
// request still running, or several running at once, without timing
// assumptions. Safe for concurrent use by multiple threads.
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
    // Counts the calling thread as arrived and waits until the gate is open;
    // for the handler of a route. The gate must outlive the call.
    void pass();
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
    static void arriveAndWait(State &state);

    std::shared_ptr<State> state_;
};
