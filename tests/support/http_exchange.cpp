/*
 * Performs one request on a fresh libcurl easy handle: the call's fields become options, and two
 * callbacks fill the HttpReply as data arrives, one appending body bytes and one splitting header
 * lines into name and value. The status is read after the transfer, so a transfer that fails part
 * way still keeps what it received. Each call owns its handle and header list and frees them
 * before returning.
 */
#include "support/http_exchange.h"

#include <curl/curl.h>
#include <strings.h>

namespace {

size_t appendBody(char *data, size_t size, size_t count, void *reply)
{
    // Returning the full size tells libcurl every byte was taken; returning less would abort the
    // transfer.
    static_cast<HttpReply *>(reply)->body.append(data, size * count);
    return size * count;
}

std::string trimLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// A status line starts the headers afresh (after an interim 100 reply).
size_t appendHeader(char *data, size_t size, size_t count, void *target)
{
    HttpReply &reply = *static_cast<HttpReply *>(target);
    const std::string line = trimLineEnd(std::string(data, size * count));
    // For "HTTP/1.1 404 Not Found" the reason becomes "Not Found"; a status line with no second
    // blank leaves it empty.
    if (line.compare(0, 5, "HTTP/") == 0) {
        reply.headers.clear();
        const size_t code = line.find(' ');
        const size_t reason = code == std::string::npos ? code : line.find(' ', code + 1);
        reply.reason = reason == std::string::npos ? "" : line.substr(reason + 1);
    } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
        // Only blanks after the colon are skipped; the name keeps its letter case, and header()
        // matches it in any case.
        const size_t value = line.find_first_not_of(' ', colon + 1);
        reply.headers.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
    }
    return size * count;
}

} // namespace

std::optional<std::string> HttpReply::header(const std::string &name) const
{
    for (const auto &entry : headers)
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0)
            return entry.second;
    return std::nullopt;
}

HttpReply httpExchange(const HttpCall &call)
{
    HttpReply reply;
    CURL *curl = curl_easy_init();
    if (!curl) {
        reply.transferError = "curl_easy_init failed";
        return reply;
    }
    curl_slist *headers = nullptr;
    for (const std::string &line : call.headers)
        headers = curl_slist_append(headers, line.c_str());
    // A large body must not wait for a "100 Continue" first.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    // "*" bypasses any proxy set in the environment, even for 127.0.0.1.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Keeps "." and ".." segments in the path, which the traversal rows need.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeoutMillis);
    // Keeps libcurl from using signals for its timeouts, needed when calls run on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    if (call.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body->data());
    }
    // With a body libcurl defaults to POST, without one to GET; any other method is sent as a
    // custom verb, for example OPTIONS, or a POST without a body.
    if (call.method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (call.method != (call.body ? "POST" : "GET"))
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK)
        reply.transferError = curl_easy_strerror(result);
    // Read even after a failure: libcurl leaves 0 when no status line arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

HttpReply httpGet(const std::string &url)
{
    HttpCall call;
    call.url = url;
    return httpExchange(call);
}
