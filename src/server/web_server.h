// The service's embedded HTTP server on libevent's evhttp. One listening
// socket is shared by a fixed pool of worker threads, each with its own event
// loop; a request runs wholly on the worker that accepted it, so at most
// worker_threads requests are in progress at once. The thread that starts the
// server stays in a looper until a stop is requested.
//
// A request is answered, in this order, by: the loop refusal (it carries the
// service's own "Tidewrangler-Request" header), the first route whose method
// and path match, a cross-origin preflight (OPTIONS), a URI alias (302) or a
// static file; anything else gets 404 "File not found.". Aliases and the
// static-file root come from the settings record the request took.
#pragma once

#include "common/header_map.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct evhttp_request;
struct ServerWorker;
struct ListeningSocket;

// What a handler receives about one request.
struct ServerRequest
{
    // "GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS" or "PATCH".
    std::string method;
    // The request target up to its first "?", as received (not decoded).
    std::string path;
    // Everything after the first "?", as received; empty without one.
    std::string query;
    // The request's headers except "Host", "Accept", "Accept-Encoding" and
    // any "X-Client-IP" it brought; the first of repeated names wins.
    // "X-Client-IP" always holds the peer's address.
    HeaderMap headers;
    // The "Host" header's value ("" without one).
    std::string host;
    // The body, URL-decoded when "Content-Type" is exactly
    // "application/x-www-form-urlencoded"; without a body, the value of
    // "Access-Control-Request-Method" (or "").
    std::string body;
};

// What a handler may set besides the body it returns.
struct ServerResponse
{
    int32_t status = 200;
    // The reply's content type; the route's always replaces what a handler
    // left here.
    std::string mime;
    // Extra reply headers ("Subscription-UserInfo", "Content-Disposition").
    HeaderMap headers;
    // Whether the reply carries "Access-Control-Allow-Origin: *".
    bool cross_origin = true;
};

// A handler's short answer other than 200: sets response's status and
// returns body, for "return answerWithStatus(response, 403, ...)".
std::string answerWithStatus(ServerResponse &response, int32_t status, const std::string &body);

// Route handlers run on the worker of their request and return the body.
using RouteHandler = std::string (*)(ServerRequest &request, ServerResponse &response);

struct RouteEntry
{
    std::string method;
    std::string path;
    std::string mime;
    RouteHandler handler = nullptr;
    // Served only to requests that carry no "Origin" and name the service by
    // a loopback host, and never readable across origins: a web page the user
    // opens must not be able to use the route.
    bool loopback_only = false;
};

struct ListenOptions
{
    // An IPv4 address in dotted decimal; anything else cannot be bound.
    std::string address;
    // Its low 16 bits are used; 0 picks a free port (see listeningPort).
    int32_t port = 0;
    int32_t backlog = 10;
    int32_t worker_threads = 4;
    // Called by the looper on every pass; may be null.
    void (*tick_callback)() = nullptr;
    // Sleep after each pass in milliseconds; 0 for none.
    int32_t tick_interval_ms = 200;
};

// Largest request body, and largest request line plus headers, that reach a
// handler; larger requests are answered 413 and 400 by the event library.
constexpr size_t maxRequestBodyBytes = 16 * 1024 * 1024;
constexpr size_t maxRequestHeaderBytes = 64 * 1024;

class WebServer
{
  public:
    // Appends a route; of two equal routes the earlier one wins. REQUIRES:
    // the server is not started.
    void addRoute(const std::string &method, const std::string &path, const std::string &mime, RouteHandler handler,
                  bool loopbackOnly = false);

    // Asks the looper to stop; signal (0 for none) is the number of the
    // termination signal that asked, logged by the looper. Async-signal-safe.
    void requestStop(int signal = 0);

    // Opens the socket, starts the workers and runs the looper on the calling
    // thread until a stop is requested. Returns 0 after a stop; -1 at once
    // when the socket cannot be opened (logged at level 0) or a worker cannot
    // be set up (workers already started keep serving). On stop, every
    // worker's loop is asked to break and the call returns; workers are not
    // waited for, a request in progress may finish, and the socket is closed
    // when the last worker's loop has ended. There is no restart.
    int start_web_server_multi(const ListenOptions &options);

    // The port the socket is bound to, 0 before it is open.
    int listeningPort() const { return bound_port.load(); }

    // Runs the request through the routes, preflight, aliases and static
    // files, filling response and body. Returns 0 (a handler ran or a file
    // was served), 1 (preflight accepted), 2 (alias: body holds the Location)
    // or -1 (nothing matched). A handler's exception becomes a 500 reply.
    int dispatchRoute(ServerRequest &request, ServerResponse &response, std::string &body);

  private:
    // The per-request entry every worker's evhttp calls.
    static void handleHttpRequest(evhttp_request *request, void *worker);
    void answerRequest(evhttp_request *request);
    int startWorker(const std::shared_ptr<ListeningSocket> &socket);
    int runHandler(const RouteEntry &route, ServerRequest &request, ServerResponse &response, std::string &body);
    bool preflightMatches(const ServerRequest &request) const;

    std::atomic<bool> stop_requested{false};
    std::atomic<int> stop_signal{0};
    std::atomic<int> bound_port{0};
    // Written only before the workers start.
    std::vector<RouteEntry> routes;
    std::vector<std::shared_ptr<ServerWorker>> workers;
};

// The process-wide server, built before main runs.
extern WebServer apiServer;

// A bound, listening, non-blocking IPv4 socket with address reuse, or -1.
int openListenSocket(const std::string &address, int32_t port, int32_t backlog);
