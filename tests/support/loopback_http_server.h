// A scriptable HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests that
// exercise real transfers. Each connection carries one request and is
// answered from the script of its path, then closed. Every request is
// recorded before it is answered, so once a client call returns, its request
// is visible here. Safe for concurrent clients; the destructor cuts delays
// short and waits for every connection thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/scoped_environment.h"

struct LoopbackResponse
{
    int status = 200;
    // Sent in this order after the status line (Location, Set-Cookie, ...).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The Content-Length sent: the body's size unless set (set it to lie).
    std::optional<size_t> contentLength;
    // Send no Content-Length: the body ends when the connection closes.
    bool omitContentLength = false;
    // Milliseconds to wait before the status line.
    int delayMs = 0;
    // Send the first stallAfter bytes of the body, then wait stallMs before
    // the rest.
    size_t stallAfter = 0;
    int stallMs = 0;

    static LoopbackResponse redirect(const std::string &location, int status = 302);
    // Status 200 with the body.
    static LoopbackResponse ok(const std::string &body);
};

struct RecordedRequest
{
    std::string method;
    // The request target as sent (path and query, or an absolute URL when
    // the client talked to us as a proxy).
    std::string target;
    // Header lines in arrival order, without line ends.
    std::vector<std::string> headerLines;
    std::string body;

    // The value of the first header with that name (any letter case), or "".
    std::string header(const std::string &name) const;
};

class LoopbackHttpServer
{
  public:
    using Handler = std::function<LoopbackResponse(const RecordedRequest &)>;

    // Listens at once; throws std::runtime_error when it cannot.
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:" + port + path
    std::string url(const std::string &path) const;

    // Answers requests for path (the target without its query; an absolute
    // target counts by its path) with the response, or with what the handler
    // returns for each request. Replaces an earlier script of that path.
    // Unscripted paths get 404 with an empty body.
    void on(const std::string &path, const LoopbackResponse &response);
    void on(const std::string &path, Handler handler);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    // Accepted connections, also those that never sent a whole request.
    size_t connectionCount() const { return connections_.load(); }

  private:
    void acceptLoop();
    void serve(int fd);
    // Waits up to milliseconds; false when the server is stopping.
    bool pause(int milliseconds);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> connections_{0};
    mutable std::mutex mutex_;
    std::condition_variable stopSignal_;
    std::map<std::string, Handler> handlers_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// Unsets the proxy variables the HTTP library reads (http_proxy, HTTPS_PROXY,
// ALL_PROXY, NO_PROXY, ...) for the object's lifetime, so that requests
// reach the loopback server directly whatever the test's environment holds.
// Create it before any thread that sends requests starts.
class NoProxyEnvironment
{
  public:
    NoProxyEnvironment();
    NoProxyEnvironment(const NoProxyEnvironment &) = delete;
    NoProxyEnvironment &operator=(const NoProxyEnvironment &) = delete;

  private:
    std::deque<ScopedEnvironmentVariable> variables_;
};
