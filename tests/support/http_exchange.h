// One HTTP exchange with a service under test, through libcurl, as a client
// sees it: status line, headers in order and body. No proxy is used, the
// target is sent as written (no removal of "." and ".." segments), and the
// reply is whatever arrived, also for error statuses. Safe for concurrent
// use.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct HttpCall
{
    std::string method = "GET";
    // e.g. "http://127.0.0.1:" + port + "/version?a=1"
    std::string url;
    // Extra request lines, "Name: value"; "Name:" removes a header libcurl
    // would send by itself.
    std::vector<std::string> headers;
    // Sent as the request body when set.
    std::optional<std::string> body;
    long timeoutMillis = 10000;
};

struct HttpReply
{
    // 0 when no reply arrived; transferError then says why.
    long status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string transferError;

    // The first header of that name (any letter case), or std::nullopt.
    std::optional<std::string> header(const std::string &name) const;
};

HttpReply httpExchange(const HttpCall &call);

// httpExchange of a GET without extra headers.
HttpReply httpGet(const std::string &url);
