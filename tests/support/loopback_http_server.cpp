#include "support/loopback_http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Timeout of every poll in both loops. It bounds how late stopping_ is noticed, and it is the step
// by which a silent client's wait is counted.
const int pollMillis = 50;
// A client that sends no whole request within this time is dropped.
const int requestDeadlineMillis = 10000;

// Any status not listed here still gets a phrase, e.g. 418 gives "HTTP/1.1 418 Status".
std::string reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Loops because send may write only part of the data. It retries on EINTR and returns false on any
// other error or a zero write. MSG_NOSIGNAL keeps a peer that has already closed from raising
// SIGPIPE in the test process.
bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool sendAll(int fd, const std::string &text)
{
    return sendAll(fd, text.data(), text.size());
}

std::string pathOfTarget(const std::string &target)
{
    std::string path = target;
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos && path.find('/') > scheme) {
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return path.substr(0, path.find('?'));
}

} // namespace

// A redirect carries only its status and the Location header, with an empty body.
LoopbackResponse LoopbackResponse::redirect(const std::string &location, int status)
{
    LoopbackResponse response;
    response.status = status;
    response.headers.emplace_back("Location", location);
    return response;
}

LoopbackResponse LoopbackResponse::ok(const std::string &body)
{
    LoopbackResponse response;
    response.body = body;
    return response;
}

// The colon must sit exactly after a name of the same length, so "Content-Length" does not match
// "Content-LengthX: 5". Blanks after the colon are skipped; the rest of the line is returned as
// is.
std::string RecordedRequest::header(const std::string &name) const
{
    for (const std::string &line : headerLines) {
        const size_t colon = line.find(':');
        if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
            const size_t value = line.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "";
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads it back into port_.
// On failure the socket is closed before throwing, because no destructor runs for a constructor
// that throws. The acceptor starts last, once listenFd_ and port_ are set.
LoopbackHttpServer::LoopbackHttpServer()
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("loopback server: no socket");
    const int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || listen(listenFd_, 128) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        close(listenFd_);
        throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread(&LoopbackHttpServer::acceptLoop, this);
}

// stopping_ is set under mutex_ so that a pause() about to wait on stopSignal_ cannot miss both
// the flag and the notification.
LoopbackHttpServer::~LoopbackHttpServer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    acceptor_.join();
    // The acceptor has stopped, so the list no longer grows.
    for (std::thread &worker : workers_)
        worker.join();
    // The listening socket is closed only after every thread has been joined, so accept never runs
    // on a closed descriptor.
    close(listenFd_);
}

std::string LoopbackHttpServer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The response is copied into the handler, so every request for this path gets the same answer.
void LoopbackHttpServer::on(const std::string &path, const LoopbackResponse &response)
{
    on(path, [response](const RecordedRequest &) { return response; });
}

void LoopbackHttpServer::on(const std::string &path, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[path] = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t LoopbackHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

// The predicate is checked under mutex_, and it returns at once when stopping_ is already set.
bool LoopbackHttpServer::pause(int milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return !stopSignal_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_.load(); });
}

// It polls with a timeout instead of blocking in accept, so stopping_ is checked every pollMillis.
// connections_ grows before the worker starts, so it also counts connections that never finish a
// request.
void LoopbackHttpServer::acceptLoop()
{
    while (!stopping_) {
        pollfd waiting{listenFd_, POLLIN, 0};
        if (poll(&waiting, 1, pollMillis) <= 0)
            continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.emplace_back(&LoopbackHttpServer::serve, this, fd);
    }
}

// Reads until the header block and Content-Length bytes of body have arrived. The request line and
// the headers are parsed once, when the first blank line is found. E.g. "POST /a
// HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc" gives method POST, target "/a" and body "abc". Without
// Content-Length the body is empty.
void LoopbackHttpServer::serve(int fd)
{
    std::string received;
    RecordedRequest request;
    size_t headerEnd = std::string::npos;
    size_t bodyLength = 0;
    bool continueSent = false;
    int waited = 0;
    char buffer[16384];
    for (;;) {
        if (headerEnd == std::string::npos) {
            headerEnd = received.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                const std::string head = received.substr(0, headerEnd);
                size_t lineStart = head.find("\r\n");
                const std::string requestLine = head.substr(0, lineStart);
                const size_t firstBlank = requestLine.find(' ');
                const size_t secondBlank = requestLine.find(' ', firstBlank + 1);
                request.method = requestLine.substr(0, firstBlank);
                request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
                // Each header line runs from just after one CRLF to the next CRLF, or to the end
                // of the head. The request line itself is not among headerLines.
                while (lineStart != std::string::npos) {
                    const size_t next = head.find("\r\n", lineStart + 2);
                    request.headerLines.push_back(head.substr(lineStart + 2, next - lineStart - 2));
                    lineStart = next;
                }
                const std::string length = request.header("Content-Length");
                bodyLength = length.empty() ? 0 : std::stoul(length);
            }
        }
        if (headerEnd != std::string::npos) {
            // The request is complete once the bytes after the blank line reach bodyLength. Any
            // bytes beyond that are dropped by the substr at the end.
            if (received.size() - headerEnd - 4 >= bodyLength)
                break;
            // The 100 Continue line goes out at most once, and only while the body is still
            // missing, so a client that waits for it then sends the body.
            if (!continueSent && strcasecmp(request.header("Expect").c_str(), "100-continue") == 0) {
                continueSent = sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            }
        }
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, pollMillis);
        // waited grows only on polls that time out, summed over the whole connection. So about 201
        // empty polls of 50 ms drop the client even if data came in between them.
        if (stopping_ || waited > requestDeadlineMillis) {
            close(fd);
            return;
        }
        if (ready <= 0) {
            waited += pollMillis;
            continue;
        }
        const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        // A peer that closes before sending a whole request is dropped without being recorded.
        if (got <= 0) {
            close(fd);
            return;
        }
        received.append(buffer, static_cast<size_t>(got));
    }
    request.body = received.substr(headerEnd + 4, bodyLength);

    // The request is recorded before the handler runs, and the handler is copied out so that it
    // runs without mutex_. This lets a handler call requests() or on() itself.
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        const auto found = handlers_.find(pathOfTarget(request.target));
        if (found != handlers_.end())
            handler = found->second;
    }
    LoopbackResponse response;
    if (handler)
        response = handler(request);
    else
        response.status = 404;

    // A delay cut short by stopping closes the connection without any answer.
    if (response.delayMs > 0 && !pause(response.delayMs)) {
        close(fd);
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    if (!response.omitContentLength)
        head += "Content-Length: " + std::to_string(response.contentLength.value_or(response.body.size())) + "\r\n";
    head += "Connection: close\r\n\r\n";

    bool open = sendAll(fd, head);
    // A HEAD request gets only the head. With a stall, the first min(stallAfter, body size) bytes
    // go out, then pause() runs, then the rest. If stopping cuts the stall, the rest is not sent.
    if (open && request.method != "HEAD") {
        size_t first = 0;
        if (response.stallMs > 0) {
            first = std::min(response.stallAfter, response.body.size());
            open = sendAll(fd, response.body.data(), first) && pause(response.stallMs);
        }
        if (open)
            sendAll(fd, response.body.data() + first, response.body.size() - first);
    }
    // Ends the sending side before closing, which marks where the body ends when no Content-Length
    // was sent.
    shutdown(fd, SHUT_WR);
    close(fd);
}

// Each name gets a ScopedEnvironmentVariable with no value. A deque never moves its existing
// elements when it grows, so these objects stay in place.
NoProxyEnvironment::NoProxyEnvironment()
{
    for (const char *name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        variables_.emplace_back(name, std::nullopt);
}
