#include "server/web_server.h"

#include "common/log.h"
#include "common/process.h"
#include "common/string_utils.h"
#include "common/url.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <event2/listener.h>
#include <event2/thread.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

WebServer apiServer;

// The listening socket, shared by the looper and the workers. It is shut
// down and closed when the last of them lets go, so that no worker's event
// loop ever touches a closed descriptor whose number may have been reused.
struct ListeningSocket
{
    explicit ListeningSocket(int descriptor) : fd(descriptor) {}
    ListeningSocket(const ListeningSocket &) = delete;
    ListeningSocket &operator=(const ListeningSocket &) = delete;
    ~ListeningSocket()
    {
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }

    const int fd;
};

// One worker's event base, shared by the worker thread and the looper: the
// looper may break the loop only while the base exists.
struct ServerWorker
{
    std::mutex mutex;
    event_base *base = nullptr;
    std::shared_ptr<ListeningSocket> socket;
    // Used on the worker's thread only.
    WebServer *server = nullptr;
    evconnlistener *listener = nullptr;
    event *resume_accepting = nullptr;
};

namespace {

void logEventLibraryMessage(int severity, const char *message)
{
    static const int levels[] = {LOG_LEVEL_VERBOSE, LOG_LEVEL_DEBUG, LOG_LEVEL_WARNING, LOG_LEVEL_ERROR};
    const int level = severity >= 0 && severity <= 3 ? levels[severity] : LOG_LEVEL_ERROR;
    logMessage(0, std::string("libevent: ") + message, level);
}

// Lock support must be on before the first event base exists, or a loop
// break from the looper may never wake a worker.
void prepareEventLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        evthread_use_pthreads();
        event_set_log_callback(logEventLibraryMessage);
    });
}

// The event library's listener accepts every pending connection in one go,
// and a worker serves its connections one after another: a burst would queue
// on the first worker woken while the others idle. So a worker stops
// accepting when it takes a connection and resumes when that connection's
// request arrives (while its handler runs, the loop accepts nothing anyway),
// or after a short grace when none comes, so that a silent client cannot
// keep the worker from accepting.
const timeval acceptGrace{0, 50 * 1000};

bufferevent *takeOneConnection(event_base *base, void *worker)
{
    ServerWorker *self = static_cast<ServerWorker *>(worker);
    evconnlistener_disable(self->listener);
    evtimer_add(self->resume_accepting, &acceptGrace);
    return bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
}

void resumeAccepting(ServerWorker &worker)
{
    evtimer_del(worker.resume_accepting);
    evconnlistener_enable(worker.listener);
}

void resumeAcceptingAfterGrace(evutil_socket_t, short, void *worker)
{
    resumeAccepting(*static_cast<ServerWorker *>(worker));
}

// Freeing the server frees its listener, which was made without
// close-on-free: the shared socket is left to the looper.
void freeWorker(event_base *base, evhttp *http, event *resume)
{
    if (resume)
        event_free(resume);
    evhttp_free(http);
    event_base_free(base);
}

void runEventLoopThread(std::shared_ptr<ServerWorker> worker, evhttp *http)
{
    event_base *base = worker->base;
    event_base_dispatch(base);
    {
        std::lock_guard<std::mutex> lock(worker->mutex);
        worker->base = nullptr;
    }
    freeWorker(base, http, worker->resume_accepting);
    std::lock_guard<std::mutex> lock(worker->mutex);
    worker->socket.reset();
}

std::string methodName(evhttp_cmd_type command)
{
    switch (command) {
    case EVHTTP_REQ_GET:
        return "GET";
    case EVHTTP_REQ_POST:
        return "POST";
    case EVHTTP_REQ_HEAD:
        return "HEAD";
    case EVHTTP_REQ_PUT:
        return "PUT";
    case EVHTTP_REQ_DELETE:
        return "DELETE";
    case EVHTTP_REQ_OPTIONS:
        return "OPTIONS";
    case EVHTTP_REQ_PATCH:
        return "PATCH";
    default:
        return "";
    }
}

std::string headerValue(evkeyvalq *headers, const char *name)
{
    const char *value = evhttp_find_header(headers, name);
    return value ? value : "";
}

bool isHeaderNamed(const char *name, const char *wanted)
{
    return strcasecmp(name, wanted) == 0;
}

ServerRequest readRequest(evhttp_request *raw, const std::string &peerAddress)
{
    ServerRequest request;
    request.method = methodName(evhttp_request_get_command(raw));
    request.path = evhttp_request_get_uri(raw);
    evkeyvalq *headers = evhttp_request_get_input_headers(raw);
    for (evkeyval *header = headers->tqh_first; header; header = header->next.tqe_next) {
        if (isHeaderNamed(header->key, "Host")) {
            if (request.host.empty())
                request.host = header->value;
            continue;
        }
        // A client's own "X-Client-IP" is dropped: the field names the peer.
        if (isHeaderNamed(header->key, "Accept") || isHeaderNamed(header->key, "Accept-Encoding") ||
            isHeaderNamed(header->key, "X-Client-IP"))
            continue;
        request.headers.emplace(header->key, header->value);
    }
    request.headers.emplace("X-Client-IP", peerAddress);

    evbuffer *input = evhttp_request_get_input_buffer(raw);
    const size_t length = evbuffer_get_length(input);
    if (length == 0) {
        request.body = headerValue(headers, "Access-Control-Request-Method");
    } else {
        request.body.resize(length);
        evbuffer_copyout(input, &request.body[0], length);
        if (headerValue(headers, "Content-Type") == "application/x-www-form-urlencoded")
            request.body = urlDecode(request.body);
    }
    return request;
}

} // namespace

void WebServer::addRoute(const std::string &method, const std::string &path, const std::string &mime,
                         RouteHandler handler, bool loopbackOnly)
{
    routes.push_back(RouteEntry{method, path, mime, handler, loopbackOnly});
}

void WebServer::requestStop(int signal)
{
    if (signal != 0)
        stop_signal.store(signal);
    stop_requested.exchange(true);
}

int openListenSocket(const std::string &address, int32_t port, int32_t backlog)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd <= 0)
        return -1;
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(address.c_str());
    local.sin_port = htons(static_cast<uint16_t>(port));
    const int flags = fcntl(fd, F_GETFL, 0);
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0 || listen(fd, backlog) != 0 || flags < 0 ||
        fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int WebServer::startWorker(const std::shared_ptr<ListeningSocket> &socket)
{
    auto worker = std::make_shared<ServerWorker>();
    worker->socket = socket;
    event_base *base = event_base_new();
    evhttp *http = base ? evhttp_new(base) : nullptr;
    if (!http) {
        if (base)
            event_base_free(base);
        return -1;
    }
    worker->base = base;
    // Not close-on-free: every worker listens on the same socket, which only
    // the looper closes.
    worker->listener = evconnlistener_new(base, nullptr, nullptr, LEV_OPT_CLOSE_ON_EXEC, 0, socket->fd);
    const bool bound = worker->listener && evhttp_bind_listener(http, worker->listener);
    if (worker->listener && !bound)
        evconnlistener_free(worker->listener);
    if (bound)
        worker->resume_accepting = evtimer_new(base, resumeAcceptingAfterGrace, worker.get());
    if (!worker->resume_accepting) {
        freeWorker(base, http, nullptr);
        return -1;
    }
    evhttp_set_bevcb(http, takeOneConnection, worker.get());
    evhttp_set_allowed_methods(http, EVHTTP_REQ_GET | EVHTTP_REQ_POST | EVHTTP_REQ_HEAD | EVHTTP_REQ_PUT |
                                         EVHTTP_REQ_DELETE | EVHTTP_REQ_OPTIONS | EVHTTP_REQ_PATCH);
    worker->server = this;
    evhttp_set_gencb(http, handleHttpRequest, worker.get());
    evhttp_set_timeout(http, 30);
    evhttp_set_max_body_size(http, maxRequestBodyBytes);
    evhttp_set_max_headers_size(http, maxRequestHeaderBytes);
    try {
        std::thread(runEventLoopThread, worker, http).detach();
    } catch (const std::system_error &) {
        freeWorker(base, http, worker->resume_accepting);
        return -1;
    }
    workers.push_back(worker);
    return 0;
}

int WebServer::start_web_server_multi(const ListenOptions &options)
{
    prepareEventLibrary();
    const int fd = openListenSocket(options.address, options.port, options.backlog);
    if (fd < 0) {
        logMessage(
            0, "Cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + std::strerror(errno),
            LOG_LEVEL_FATAL);
        return -1;
    }
    const auto socket = std::make_shared<ListeningSocket>(fd);
    sockaddr_in bound{};
    socklen_t boundLength = sizeof(bound);
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLength) == 0)
        bound_port.store(ntohs(bound.sin_port));

    for (int i = 0; i < options.worker_threads; ++i) {
        if (startWorker(socket) != 0) {
            logMessage(0, "Cannot start HTTP worker " + std::to_string(i + 1), LOG_LEVEL_FATAL);
            return -1;
        }
    }

    while (!stop_requested.load()) {
        if (options.tick_callback)
            options.tick_callback();
        if (options.tick_interval_ms > 0)
            sleepMillis(options.tick_interval_ms);
    }
    // Written here rather than in the signal handler, where the log's time
    // formatting and stream writes are not safe.
    if (const int signal = stop_signal.load())
        logMessage(0, "Interrupt signal " + std::to_string(signal) + " received. Exiting gracefully...",
                   LOG_LEVEL_FATAL);

    for (const std::shared_ptr<ServerWorker> &worker : workers) {
        std::lock_guard<std::mutex> lock(worker->mutex);
        if (worker->base)
            event_base_loopbreak(worker->base);
    }
    // The socket closes as the last worker's loop ends (or here, without
    // workers).
    return 0;
}

void WebServer::handleHttpRequest(evhttp_request *request, void *worker)
{
    ServerWorker &self = *static_cast<ServerWorker *>(worker);
    resumeAccepting(self);
    // An exception must not cross the event library's C frames: it would end
    // the process.
    try {
        self.server->answerRequest(request);
    } catch (...) {
        evhttp_send_error(request, 500, nullptr);
    }
}

void WebServer::answerRequest(evhttp_request *raw)
{
    char *peerAddress = nullptr;
    uint16_t peerPort = 0;
    evhttp_connection_get_peer(evhttp_request_get_connection(raw), &peerAddress, &peerPort);
    const std::string address = peerAddress ? peerAddress : "";
    if (logLevelEnabled(LOG_LEVEL_DEBUG))
        logMessage(0, "Accept connection from client " + address + ":" + std::to_string(peerPort), LOG_LEVEL_DEBUG);

    if (evhttp_find_header(evhttp_request_get_input_headers(raw), "Tidewrangler-Request")) {
        evhttp_send_error(raw, 500, "Loop request detected!");
        return;
    }

    ServerRequest request = readRequest(raw, address);
    ServerResponse response;
    std::string body;
    const int code = dispatchRoute(request, response, body);

    evbuffer *output = evhttp_request_get_output_buffer(raw);
    if (!output) {
        evhttp_send_error(raw, 500, nullptr);
        return;
    }
    evkeyvalq *headers = evhttp_request_get_output_headers(raw);
    for (const auto &header : response.headers)
        evhttp_add_header(headers, header.first.c_str(), header.second.c_str());

    switch (code) {
    case 0:
        if (!response.mime.empty())
            evhttp_add_header(headers, "Content-Type", response.mime.c_str());
        if (response.cross_origin)
            evhttp_add_header(headers, "Access-Control-Allow-Origin", "*");
        evhttp_add_header(headers, "Connection", "close");
        evbuffer_add(output, body.data(), body.size());
        evhttp_send_reply(raw, response.status, nullptr, output);
        break;
    case 1:
        evhttp_add_header(headers, "Access-Control-Allow-Origin", "*");
        evhttp_add_header(headers, "Access-Control-Allow-Headers", "*");
        evhttp_send_reply(raw, response.status, nullptr, output);
        break;
    case 2:
        evhttp_add_header(headers, "Location", body.c_str());
        evhttp_send_reply(raw, 302, nullptr, output);
        break;
    case -1: {
        static const std::string notFound = "File not found.";
        evbuffer_add(output, notFound.data(), notFound.size());
        evhttp_send_reply(raw, 404, nullptr, output);
        break;
    }
    default:
        evhttp_send_error(raw, 500, nullptr);
        break;
    }
}

std::string answerWithStatus(ServerResponse &response, int32_t status, const std::string &body)
{
    response.status = status;
    return body;
}
