/*
 * Tests the HTTP client by sending real requests to a loopback server and checking what the server
 * saw and what came back. They cover header order, relay and proxy modes, when the body is kept,
 * redirects, size limits, cut-short transfers, cookies, refused schemes and trace output, plus
 * direct calls to the callbacks and small helpers. The perform helper points every output at one
 * Exchange, so one call shows all results together. Fixture tests share one server per test, and
 * TearDown runs after each one, including those that set maxAllowedDownloadSize or logLevel
 * directly.
 */
#include "net/http_client.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "common/file.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "support/capture_stderr.h"
#include "support/live_settings.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace {

// What one request left in every output.
struct Exchange
{
    // Every field starts at -1 or empty, so an output the client never writes stays visibly unset.
    int32_t status = -1;
    int32_t transferResult = -1;
    std::string body;
    std::string headers;
    std::string cookies;
};

// Points each FetchOutputs pointer at a field of one Exchange, so a single call fills all of them.
// It also checks that sendRequest's return value equals the status it wrote.
Exchange perform(const FetchOptions &options)
{
    Exchange exchange;
    FetchOutputs outputs;
    outputs.statusCode = &exchange.status;
    outputs.body = &exchange.body;
    outputs.responseHeaders = &exchange.headers;
    outputs.cookies = &exchange.cookies;
    outputs.transferResult = &exchange.transferResult;
    const int32_t returned = sendRequest(options, outputs);
    EXPECT_EQ(returned, exchange.status);
    return exchange;
}

// A GET with only the URL and the keep flag set; every other option keeps its default.
Exchange get(const std::string &url, bool keepResponseOnFailure = false)
{
    FetchOptions options;
    options.url = url;
    options.keepResponseOnFailure = keepResponseOnFailure;
    return perform(options);
}

class HttpClientTest : public ::testing::Test
{
  protected:
    // Runs after every test in this fixture, including the size-limit and trace tests that change
    // process-wide values.
    void TearDown() override { restoreLiveSettings(); }

    // Members are built in declaration order, so noProxy exists before the server starts and is
    // destroyed after it.
    NoProxyEnvironment noProxy;
    LoopbackHttpServer server;
};

TEST_F(HttpClientTest, RequestCarriesIdentityThenCallerHeadersInMapOrder)
{
    server.on("/sub", LoopbackResponse{});
    FetchOptions options;
    options.url = server.url("/sub?token=1");
    // Given out of order on purpose. Keys sort byte-wise, so "A-First" (uppercase 'A') comes
    // before "b-second", as the headerLines helper test also shows.
    const HeaderMap callerHeaders = {{"b-second", "2"}, {"A-First", "1"}};
    options.requestHeaders = &callerHeaders;
    ASSERT_EQ(perform(options).status, 200);

    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/sub?token=1");
    const std::vector<std::string> expected = {
        "Host: 127.0.0.1:" + std::to_string(server.port()),
        "User-Agent: tidewrangler/v0.7.2 cURL/7.83.0-DEV",
        "Accept: */*",
        "Content-Type: application/json;charset='utf-8'",
        "A-First: 1",
        "b-second: 2",
        "Tidewrangler-Request: 1",
        "Tidewrangler-Version: v0.7.2",
    };
    EXPECT_EQ(request.headerLines, expected);
    // 35 is the length of the User-Agent value in the expected line above, so changing the
    // constant means changing both.
    EXPECT_EQ(defaultUserAgent.size(), 35u);
}

// A proxy text starting with "cors:" makes the rest a prefix that is joined directly onto the URL.
// In this mode the client adds X-Requested-With as the fourth header line, ahead of Content-Type.
TEST_F(HttpClientTest, CorsPrefixRelaysThroughJoinedUrl)
{
    server.on("/relay", LoopbackResponse{});
    server.on("/direct", LoopbackResponse{});
    struct RelayCase
    {
        std::string proxy;
        std::string url;
        std::string target;
    };
    const RelayCase cases[] = {
        // No separator is added between the relay and the URL.
        {"cors:" + server.url("/relay?url="), "https://example.invalid/sub", "/relay?url=https://example.invalid/sub"},
        {"cors:", server.url("/direct"), "/direct"},
    };
    for (const RelayCase &c : cases) {
        FetchOptions options;
        options.url = c.url;
        options.proxy = c.proxy;
        EXPECT_EQ(perform(options).status, 200) << c.proxy;
        // Both paths share one server, so back() picks the request this iteration made.
        const RecordedRequest request = server.requests().back();
        EXPECT_EQ(request.target, c.target);
        // Guards the two indexed reads below.
        ASSERT_GE(request.headerLines.size(), 5u);
        EXPECT_EQ(request.headerLines[3], "X-Requested-With: tidewrangler v0.7.2");
        EXPECT_EQ(request.headerLines[4], "Content-Type: application/json;charset='utf-8'");
    }
}

// Without "cors:" the text is handed to the library as an HTTP proxy. The server therefore
// receives the absolute URL as its target, and the .invalid host is never resolved.
TEST_F(HttpClientTest, OtherProxyTextGoesToLibraryAsProxy)
{
    server.on("/sub", LoopbackResponse{});
    FetchOptions options;
    options.url = "http://tidewrangler.invalid/sub";
    options.proxy = server.url("");
    EXPECT_EQ(perform(options).status, 200);
    const RecordedRequest request = server.requests().at(0);
    EXPECT_EQ(request.target, "http://tidewrangler.invalid/sub");
    // The relay header belongs only to the cors mode.
    EXPECT_EQ(request.header("X-Requested-With"), "");
}

// By default only a 200 keeps its body, so 201 and 206 are dropped too. With keepResponseOnFailure
// any status keeps it. Headers are returned and the transfer reports CURLE_OK whatever the status.
TEST_F(HttpClientTest, BodyIsKeptOnlyFor200UnlessAskedToKeepIt)
{
    struct PolicyCase
    {
        int status;
        bool keep;
        bool bodyKept;
    };
    const PolicyCase cases[] = {
        {200, false, true}, {404, false, false}, {201, false, false}, {206, false, false},
        {404, true, true},  {201, true, true},   {500, true, true},
    };
    for (const PolicyCase &c : cases) {
        LoopbackResponse response;
        response.status = c.status;
        response.headers.emplace_back("X-Case", std::to_string(c.status));
        response.body = "payload";
        // Registers this case's status for the same path before each request.
        server.on("/policy", response);
        const Exchange exchange = get(server.url("/policy"), c.keep);
        EXPECT_EQ(exchange.status, c.status);
        EXPECT_EQ(exchange.transferResult, CURLE_OK);
        EXPECT_EQ(exchange.body, c.bodyKept ? "payload" : "") << c.status << " keep " << c.keep;
        EXPECT_NE(exchange.headers.find("X-Case: " + std::to_string(c.status) + "\r\n"), std::string::npos);
    }
}

TEST_F(HttpClientTest, PostPatchAndHeadWrappersSendTheirMethod)
{
    LoopbackResponse created;
    created.status = 201;
    created.body = R"({"id":"42"})";
    created.headers.emplace_back("X-Head", "yes");
    server.on("/gists", created);
    const HeaderMap headers = {{"Authorization", "token abc"}};

    std::string answer;
    EXPECT_EQ(sendPost(server.url("/gists"), R"({"files":{}})", "", headers, &answer), 201);
    // Unlike a plain GET, the POST wrapper hands back a 201 body.
    EXPECT_EQ(answer, R"({"id":"42"})");
    answer.clear();
    EXPECT_EQ(sendPatch(server.url("/gists"), "patch body", "", headers, &answer), 201);
    EXPECT_EQ(answer, R"({"id":"42"})");
    std::string headerText;
    EXPECT_EQ(sendHead(server.url("/gists"), "", headers, &headerText), 201);
    // rfind with position 0 only matches at the start, so this is a starts-with check.
    EXPECT_EQ(headerText.rfind("HTTP/1.1 201 Created\r\n", 0), 0u) << headerText;
    EXPECT_NE(headerText.find("X-Head: yes\r\n"), std::string::npos);

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"files":{}})");
    EXPECT_EQ(requests[1].method, "PATCH");
    EXPECT_EQ(requests[1].body, "patch body");
    EXPECT_EQ(requests[2].method, "HEAD");
    EXPECT_EQ(requests[2].body, "");
    for (const RecordedRequest &request : requests) {
        EXPECT_EQ(request.header("Authorization"), "token abc");
        // The default Content-Type is sent by all three wrappers, even HEAD, alongside the
        // caller's headers.
        EXPECT_EQ(request.header("Content-Type"), "application/json;charset='utf-8'");
    }
}

// Both a relative Location ("/b") and an absolute one are followed. The header blocks of every hop
// are appended in order ahead of the final one.
TEST_F(HttpClientTest, RedirectChainIsFollowedAndEveryHeaderBlockKept)
{
    server.on("/a", LoopbackResponse::redirect("/b", 302));
    server.on("/b", LoopbackResponse::redirect(server.url("/c"), 301));
    LoopbackResponse end;
    end.body = "end";
    server.on("/c", end);

    const Exchange exchange = get(server.url("/a"));
    EXPECT_EQ(exchange.status, 200);
    EXPECT_EQ(exchange.body, "end");
    const size_t first = exchange.headers.find("HTTP/1.1 302 Found\r\n");
    const size_t second = exchange.headers.find("HTTP/1.1 301 Moved Permanently\r\n");
    const size_t third = exchange.headers.find("HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(first, 0u);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos) << exchange.headers;
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(HttpClientTest, MoreThanTwentyRedirectsFail)
{
    server.on("/loop", [](const RecordedRequest &request) {
        // For "/loop?hop=0" the text after '=' is "0", so the reply redirects to hop=1, and so on.
        const size_t hop = std::stoul(request.target.substr(request.target.find('=') + 1));
        LoopbackResponse response = LoopbackResponse::redirect("/loop?hop=" + std::to_string(hop + 1));
        response.body = "moved";
        return response;
    });
    const Exchange exchange = get(server.url("/loop?hop=0"));
    EXPECT_EQ(exchange.transferResult, CURLE_TOO_MANY_REDIRECTS);
    // 21 requests are the first plus 20 followed redirects. The next redirect is refused, so the
    // last 302 is reported and its body is dropped because the transfer failed.
    EXPECT_EQ(exchange.status, 302);
    EXPECT_EQ(exchange.body, "");
    EXPECT_EQ(server.requestCount(), 21u);
}

TEST_F(HttpClientTest, SizeLimitPassesExactlyLimitBytes)
{
    const uint32_t limit = 4000;
    // Process-wide; assigned here directly and set back to 0 below.
    maxAllowedDownloadSize = limit;
    struct LimitCase
    {
        size_t size;
        bool announced;
        CURLcode result;
    };
    // 3999 and 4000 bytes pass, and 4001 fails. An announced Content-Length is refused by the
    // library up front, while an unannounced body is stopped by the progress callback once the
    // count passes the limit. The status is still 200 and the body is emptied on failure.
    const LimitCase cases[] = {
        {limit - 1, true, CURLE_OK},  {limit, true, CURLE_OK},  {limit + 1, true, CURLE_FILESIZE_EXCEEDED},
        {limit - 1, false, CURLE_OK}, {limit, false, CURLE_OK}, {limit + 1, false, CURLE_ABORTED_BY_CALLBACK},
    };
    for (const LimitCase &c : cases) {
        LoopbackResponse response;
        response.body = std::string(c.size, 'x');
        response.omitContentLength = !c.announced;
        server.on("/big", response);
        const Exchange exchange = get(server.url("/big"));
        const std::string label = std::to_string(c.size) + (c.announced ? " announced" : " unannounced");
        EXPECT_EQ(exchange.transferResult, c.result) << label;
        EXPECT_EQ(exchange.status, 200) << label;
        EXPECT_EQ(exchange.body.size(), c.result == CURLE_OK ? c.size : 0u) << label;
    }

    // Zero means no limit, so 12000 unannounced bytes arrive whole.
    maxAllowedDownloadSize = 0;
    LoopbackResponse unlimited;
    unlimited.body = std::string(3 * limit, 'y');
    unlimited.omitContentLength = true;
    server.on("/big", unlimited);
    const Exchange exchange = get(server.url("/big"));
    EXPECT_EQ(exchange.transferResult, CURLE_OK);
    EXPECT_EQ(exchange.body.size(), 3 * limit);
}

TEST_F(HttpClientTest, TransferCutShortAfterStatusLineIsReportedAsFailure)
{
    // The default timeout is 15000 ms; only the stall case below shortens it.
    EXPECT_EQ(FetchOptions().timeoutMillis, 15000);
    // The stalled body outlasts the client's limit many times over; the
    // limit itself leaves the server ample time for the status line and the
    // first bytes even on a busy machine.
    const int stallLimitMillis = 2000;
    LoopbackResponse stalled;
    stalled.body = std::string(100, 's');
    // Ten bytes go out before the 120 s stall, so with keep those ten 's' bytes remain.
    stalled.stallAfter = 10;
    stalled.stallMs = 120000;
    server.on("/stall", stalled);
    LoopbackResponse truncated;
    truncated.body = "only part";
    // Announces 1000 bytes but sends only the nine of "only part", which the library reports as a
    // partial file.
    truncated.contentLength = 1000;
    server.on("/truncated", truncated);

    struct CutCase
    {
        std::string path;
        bool keep;
        CURLcode result;
        std::string body;
    };
    const CutCase cases[] = {
        {"/stall", false, CURLE_OPERATION_TIMEDOUT, ""},
        {"/stall", true, CURLE_OPERATION_TIMEDOUT, std::string(10, 's')},
        {"/truncated", false, CURLE_PARTIAL_FILE, ""},
        {"/truncated", true, CURLE_PARTIAL_FILE, "only part"},
    };
    for (const CutCase &c : cases) {
        FetchOptions options;
        options.url = server.url(c.path);
        options.keepResponseOnFailure = c.keep;
        // The truncated case ends when the server stops sending, so it keeps the default timeout.
        if (c.result == CURLE_OPERATION_TIMEDOUT)
            options.timeoutMillis = stallLimitMillis;
        const auto start = std::chrono::steady_clock::now();
        const Exchange exchange = perform(options);
        // Half of 120000 is 60000 ms. Finishing sooner shows the client stopped on its own timeout
        // instead of waiting out the stall.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(stalled.stallMs / 2))
            << "the client gives up; it does not wait for the server";
        EXPECT_EQ(exchange.status, 200) << c.path;
        EXPECT_EQ(exchange.transferResult, c.result) << c.path;
        EXPECT_EQ(exchange.body, c.body) << c.path << " keep " << c.keep;
    }
}

TEST_F(HttpClientTest, CookiesGoInAndComeOut)
{
    LoopbackResponse response;
    response.headers.emplace_back("Set-Cookie", "session=new; Path=/");
    server.on("/login", response);
    const std::string host = "127.0.0.1";
    const std::string cookies =
        "\r\n" + host + "\tFALSE\t/\tFALSE\t0\tfirst\t1\r\n\r\n\n" + host + "\tFALSE\t/\tFALSE\t0\tsecond\t2\n";
    FetchOptions options;
    options.url = server.url("/login");
    options.cookies = &cookies;
    const Exchange exchange = perform(options);
    ASSERT_EQ(exchange.status, 200);

    // Cookie order in the header is not fixed, so both sides are sorted.
    std::vector<std::string> cookiesIn = split(server.requests().at(0).header("Cookie"), "; ");
    std::sort(cookiesIn.begin(), cookiesIn.end());
    EXPECT_EQ(cookiesIn, (std::vector<std::string>{"first=1", "second=2"}));
    // Each line is a cookie in the library's tab-separated form, ending with
    // its name and value.
    std::vector<std::string> cookiesOut;
    size_t start = 0;
    // Walks the output one CR LF line at a time, stepping past the two line-end bytes.
    for (size_t end; (end = exchange.cookies.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::vector<std::string> fields = split(exchange.cookies.substr(start, end - start), "\t");
        ASSERT_EQ(fields.size(), 7u) << exchange.cookies;
        EXPECT_EQ(fields[0], host);
        cookiesOut.push_back(fields[5] + "=" + fields[6]);
    }
    // If start stops short of the end, text was left after the last CR LF.
    EXPECT_EQ(start, exchange.cookies.size()) << "every line ends with CR LF";
    std::sort(cookiesOut.begin(), cookiesOut.end());
    EXPECT_EQ(cookiesOut, (std::vector<std::string>{"first=1", "second=2", "session=new"}));
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken)
{
    TempDir dir;
    ASSERT_EQ(fileWrite(dir.file("secret"), "local secret", true), 0);
    server.on("/to-file", LoopbackResponse::redirect("file://" + dir.file("secret")));
    // The ftp URL points at the server's own port, so any connection attempt would show up in
    // connectionCount.
    server.on("/to-ftp", LoopbackResponse::redirect("ftp://127.0.0.1:" + std::to_string(server.port()) + "/x"));
    const std::string port = std::to_string(server.port());
    struct SchemeCase
    {
        std::string url;
        size_t connections;
    };
    const SchemeCase cases[] = {
        {"file://" + dir.file("secret"), 0},
        {"ftp://127.0.0.1:" + port + "/x", 0},
        {"dict://127.0.0.1:" + port + "/x", 0},
        {"gopher://127.0.0.1:" + port + "/x", 0},
        {server.url("/to-file"), 1},
        {server.url("/to-ftp"), 1},
    };
    // Running total: direct non-HTTP URLs add no connection, while each redirect case connects
    // once for the redirect before its target is refused.
    size_t connections = 0;
    for (const SchemeCase &c : cases) {
        // keep is true so that any body reaching the client would be visible to the secret check
        // below.
        const Exchange exchange = get(c.url, true);
        EXPECT_EQ(exchange.transferResult, CURLE_UNSUPPORTED_PROTOCOL) << c.url;
        EXPECT_EQ(exchange.body.find("local secret"), std::string::npos) << c.url;
        connections += c.connections;
        EXPECT_EQ(server.connectionCount(), connections) << c.url;
    }
}

TEST_F(HttpClientTest, LibraryTraceOnlyAtVerboseLevel)
{
    server.on("/trace", LoopbackResponse{});
    for (int32_t level : {4, 5}) {
        logLevel = level;
        CaptureStderr capture;
        get(server.url("/trace"));
        // Restores stderr before its text is read.
        capture.restore();
        // Lines starting with "> " are the library's own trace of the request sent.
        const bool traced = capture.text().find("> GET /trace HTTP/1.1") != std::string::npos;
        EXPECT_EQ(traced, level == LOG_LEVEL_VERBOSE) << "level " << level;
    }
}

TEST(HttpClientCallbacks, FollowTheirContracts)
{
    std::string text = "a";
    char data[] = "bcd";
    // Appends size times count bytes (1 × 3) and returns that count. With no target string it
    // returns 0, which the library takes as a write failure.
    EXPECT_EQ(writeToString(data, 1, 3, &text), 3u);
    EXPECT_EQ(text, "abcd");
    EXPECT_EQ(writeToString(data, 1, 3, nullptr), 0u);
    // Reports all 2 × 3 = 6 bytes as handled without storing them.
    EXPECT_EQ(discardData(data, 2, 3, nullptr), 6u);

    uint32_t limit = 10;
    // The third argument is the bytes downloaded so far. 10 against a limit of 10 continues and 11
    // aborts, so exactly the limit passes.
    EXPECT_EQ(downloadLimitProgress(&limit, 0, 10, 0, 0), 0);
    EXPECT_EQ(downloadLimitProgress(&limit, 0, 11, 0, 0), 1);
    limit = 0;
    // A zero limit or a null pointer never aborts, even at 2^40 bytes.
    EXPECT_EQ(downloadLimitProgress(&limit, 0, int64_t(1) << 40, 0, 0), 0);
    EXPECT_EQ(downloadLimitProgress(nullptr, 0, int64_t(1) << 40, 0, 0), 0);
}

TEST(HttpClientHelpers, Socks5ProxyTextAndHeaderLines)
{
    // Credentials are included only when both user and password are non-empty. The port is printed
    // as given, even -1.
    EXPECT_EQ(buildSocks5Proxy("h", 1080, "u", "p"), "socks5://u:p@h:1080");
    EXPECT_EQ(buildSocks5Proxy("h", 1080, "u", ""), "socks5://h:1080");
    EXPECT_EQ(buildSocks5Proxy("h", 1080, "", "p"), "socks5://h:1080");
    EXPECT_EQ(buildSocks5Proxy("h", -1, "", ""), "socks5://h:-1");
    EXPECT_EQ(headerLines(HeaderMap{{"b", "2"}, {"A", "1"}}), (std::vector<std::string>{"A: 1", "b: 2"}));
}

} // namespace
