/*
 * All gate state sits in one shared State block. A handler made by hold keeps its own shared_ptr
 * copy, so it may run after the gate is gone. Each arrival bumps the counter and wakes
 * waitForArrivals. open sets the flag once and releases present and later waiters alike.
 */
#include "support/request_gate.h"

#include <chrono>

namespace {

// Only a fault makes a wait last this long; it keeps a broken test from hanging.
const std::chrono::seconds faultBound(30);

} // namespace

void RequestGate::arriveAndWait(State &state)
{
    std::unique_lock<std::mutex> lock(state.mutex);
    ++state.arrived;
    state.changed.notify_all();
    // After faultBound the waiter gives up even with the gate shut, and a hold handler then
    // answers anyway.
    state.changed.wait_for(lock, faultBound, [&] { return state.open; });
}

RequestGate::RequestGate() : state_(std::make_shared<State>()) {}

RequestGate::~RequestGate()
{
    open();
}

LoopbackHttpServer::Handler RequestGate::hold(const LoopbackResponse &response)
{
    return [state = state_, response](const RecordedRequest &) {
        arriveAndWait(*state);
        return response;
    };
}

void RequestGate::pass()
{
    arriveAndWait(*state_);
}

bool RequestGate::waitForArrivals(size_t count)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, faultBound, [&] { return state_->arrived >= count; });
}

size_t RequestGate::arrivals() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->arrived;
}

void RequestGate::open()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
}
