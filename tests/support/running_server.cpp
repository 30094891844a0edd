/*
 * Runs the server's looper on its own thread and polls listeningPort until it is non-zero, which
 * is how the caller learns the port the system picked; the destructor stops the looper and joins
 * it.
 */
#include "support/running_server.h"

#include <chrono>
#include <stdexcept>

RunningServer::RunningServer(WebServer &server, int workerThreads) : server_(server)
{
    ListenOptions options;
    options.address = "127.0.0.1";
    // Port 0 lets the system choose a free port; port() reads it back.
    options.port = 0;
    options.backlog = 64;
    options.worker_threads = workerThreads;
    // Short passes keep the stop at the end of a test quick.
    options.tick_interval_ms = 10;
    looper_ = std::thread([this, options] { server_.start_web_server_multi(options); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server_.listeningPort() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The looper is stopped and joined before throwing, since destroying a joinable std::thread
    // calls std::terminate.
    if (server_.listeningPort() == 0) {
        server_.requestStop();
        looper_.join();
        throw std::runtime_error("the server under test does not listen");
    }
}

RunningServer::~RunningServer()
{
    server_.requestStop();
    looper_.join();
}

std::string RunningServer::url(const std::string &target) const
{
    return "http://127.0.0.1:" + std::to_string(port()) + target;
}
