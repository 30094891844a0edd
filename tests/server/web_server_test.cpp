// The HTTP server as a client sees it: a real server on 127.0.0.1 with
// routes of the test's own, the aliases and static-file root of a published
// settings record, driven through libcurl.
#include "config/settings.h"
#include "server/web_server.h"
#include "support/http_exchange.h"
#include "support/published_settings.h"
#include "support/request_gate.h"
#include "support/running_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string echoRequest(ServerRequest &request, ServerResponse &)
{
    std::string text = "method=" + request.method + "\npath=" + request.path + "\nquery=" + request.query +
                       "\nbody=" + request.body + "\n";
    for (const auto &header : request.headers)
        text += "header " + header.first + "=" + header.second + "\n";
    return text;
}

// Sets its own status, content type and extra header, so a row can check which of them survive
// next to the route's own headers: the reply keeps the route's text/plain, not this text/html.
std::string refuse(ServerRequest &, ServerResponse &response)
{
    response.status = 403;
    response.mime = "text/html";
    response.headers["X-Extra"] = "1";
    return "nope";
}

// A standard exception, so the 500 text can name its type and its what() message.
std::string throwStandard(ServerRequest &, ServerResponse &)
{
    throw std::runtime_error("boom");
}

// Throws a value of no class type, which the server reports as an unknown exception.
std::string throwOther(ServerRequest &, ServerResponse &)
{
    throw 42;
}

// Holds "/held" requests in their workers until the test opens it; each
// test that sends them sets its own, so a repeated run starts closed.
std::atomic<RequestGate *> heldRequests{nullptr};

// pass() is called on the gate the running test installed; the worker stays in this handler until
// that test opens the gate.
std::string answerWhenOpened(ServerRequest &, ServerResponse &)
{
    heldRequests.load()->pass();
    return "held";
}

// Registered with the extra true argument, which is what the LoopbackOnlyRoute rows exercise: the
// same handler answers or is refused depending on the request's Host and Origin.
std::string answerLocally(ServerRequest &, ServerResponse &)
{
    return "local";
}

void writeFile(const std::string &path, const std::string &content)
{
    // The temporary stream is opened in binary mode so no newline translation touches the content,
    // and it is closed, and so flushed, at the end of the statement.
    std::ofstream(path, std::ios::binary) << content;
}

// The server and its files, set up by the first test that needs them and
// kept to the end of the program: workers are not joined on stop, so the
// server object must outlive every test.
struct TestService
{
    WebServer web;
    // Holds the static root "www", the secret file outside it and the sibling directory "www2".
    TempDir files;
    // Created last in the constructor, after every route and file exists, so the first request
    // already sees the full setup.
    std::unique_ptr<RunningServer> running;

    // Runs on the first service() call, inside whichever test needs the server first.
    TestService()
    {
        web.addRoute("GET", "/echo", "text/plain", echoRequest);
        web.addRoute("POST", "/echo", "text/plain", echoRequest);
        web.addRoute("GET", "/refuse", "text/plain", refuse);
        web.addRoute("GET", "/throw", "text/plain;charset=utf-8", throwStandard);
        web.addRoute("GET", "/throw-other", "text/plain;charset=utf-8", throwOther);
        web.addRoute("GET", "/held", "text/plain", answerWhenOpened);
        web.addRoute("GET", "/local", "text/plain;charset=utf-8", answerLocally, true);
        const std::string root = files.file("www");
        mkdir(root.c_str(), 0755);
        mkdir((root + "/sub").c_str(), 0755);
        writeFile(root + "/index.html", "<p>home</p>");
        writeFile(root + "/style.css", "p {}");
        // An upper-case extension, for the row that expects application/octet-stream rather than
        // an image type.
        writeFile(root + "/IMAGE.PNG", "png");
        writeFile(root + "/sub/page.txt", "page");
        // Lies outside the root; requests reach for it through "..", plain or percent-encoded, and
        // through the links below, and each of those rows expects 404.
        writeFile(files.file("secret.txt"), "secret");
        // A link inside the root whose target is outside it, so refusing it takes the resolved
        // path, not just the requested one.
        symlink(files.file("secret.txt").c_str(), (root + "/link-out.txt").c_str());
        // A sibling whose name begins with the root's name is still outside.
        mkdir(files.file("www2").c_str(), 0755);
        writeFile(files.file("www2/secret.txt"), "secret");
        symlink(files.file("www2/secret.txt").c_str(), (root + "/link-sibling.txt").c_str());
        // RunningServer is given web, which is declared before it, so web is built before running
        // and destroyed after it.
        running = std::make_unique<RunningServer>(web);
    }

    // Full URL on the running server's address, with the path and query exactly as written.
    std::string url(const std::string &target) const { return running->url(target); }
};

TestService &service()
{
    // Initialising a function-local static happens once, even when several threads call at the
    // same time.
    static TestService instance;
    return instance;
}

// One request and what its reply must show. Rows are aggregates in field order, so trailing fields
// left out keep their defaults, and a body given as {} stays unset, which means no body is sent.
struct ServerCase
{
    const char *name;
    std::string method;
    std::string target;
    std::vector<std::string> headers;
    std::optional<std::string> body;
    // Checked with ASSERT, so a wrong status ends the row before any body or header check.
    long status = 0;
    // Checked when set.
    std::optional<std::string> exactBody = {};
    // Substrings the reply body must contain; bodyLacks lists those it must not contain.
    std::vector<std::string> bodyHas = {};
    std::vector<std::string> bodyLacks = {};
    // A value of std::nullopt means the header must be absent.
    std::map<std::string, std::optional<std::string>> replyHeaders = {};
    // Expected reason phrase of the status line; left empty, it is not checked.
    std::string reason = {};
};

// gtest prints a failing parameter through this function, so only the row's name is shown rather
// than a byte dump of the struct.
void PrintTo(const ServerCase &row, std::ostream *out)
{
    *out << row.name;
}

class WebServerTest : public testing::Test
{
  protected:
    // Publishes a fresh record before each test, so aliases or a root that an earlier test changed
    // do not carry over.
    void SetUp() override
    {
        publishSettings(PreferenceSettings(), [](PreferenceSettings &settings) {
            // One alias target carries a query and one does not, for the rows on joining queries:
            // "/with-query?q=2" goes to "/echo?x=1&q=2", "/plain?q=2" to "/echo?q=2".
            settings.uri_aliases = {{"/with-query", "/echo?x=1"}, {"/plain", "/echo"}};
            // The root lies inside the shared service's directory, so this call also builds the
            // service when no earlier test has.
            settings.serve_file_root = service().files.file("www");
        });
    }

    static std::string url(const std::string &target) { return service().url(target); }

    // A member, so it lives exactly as long as the fixture and whatever it does at its end follows
    // every test of this class, including those that publish their own settings.
    DefaultSettingsAtEnd defaults_;
};

// Adds the ServerCase parameter to the same fixture, so every row also starts from freshly
// published settings.
class WebServerCaseTest : public WebServerTest, public testing::WithParamInterface<ServerCase>
{
};

// Form type for POST rows; one row appends a charset to it and expects the body to stay undecoded.
const std::string formType = "Content-Type: application/x-www-form-urlencoded";
// Exact body of the server's not-found answer, shared by the 404 rows that check their text.
const std::string notFound = "File not found.";
// Used in replyHeaders to demand that a header is missing.
const std::optional<std::string> absent = std::nullopt;

// Positional fields follow ServerCase: name, method, target, request headers, body, status,
// exactBody, bodyHas, bodyLacks, replyHeaders, reason. An exactBody of "" demands an empty body,
// while {} skips the check.
const ServerCase serverCases[] = {
    {"QuerySplitsAtFirstQuestionMarkUndecoded",
     "GET",
     "/echo?a=1?b=%41+c",
     {},
     {},
     200,
     {},
     {"path=/echo\n", "query=a=1?b=%41+c\n"}},
    {"FormBodyIsDecoded", "POST", "/echo", {formType}, "a%3Db+c", 200, {}, {"body=a=b c\n"}},
    {"FormBodyWithCharsetStaysAsSent",
     "POST",
     "/echo",
     {formType + "; charset=utf-8"},
     "a%3Db+c",
     200,
     {},
     {"body=a%3Db+c\n"}},
    {"BodylessRequestCarriesRequestedMethod",
     "GET",
     "/echo",
     {"Access-Control-Request-Method: PUT"},
     {},
     200,
     {},
     {"body=PUT\n"}},
    {"HostAcceptAndRepeatsAreDropped",
     "GET",
     "/echo",
     {"X-Twice: first", "X-Twice: second", "Accept: a/b"},
     {},
     200,
     {},
     {"header X-Twice=first\n"},
     {"header Host", "header Accept", "second"}},
    {"ClientIpIsThePeerWhateverTheClientSays",
     "GET",
     "/echo",
     {"X-Client-IP: 6.6.6.6"},
     {},
     200,
     {},
     {"header X-Client-IP=127.0.0.1\n"},
     {"6.6.6.6"}},
    {"RouteReplyCarriesRouteHeaders",
     "GET",
     "/echo",
     {},
     {},
     200,
     {},
     {},
     {},
     {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}, {"Connection", "close"}}},
    {"MethodMustMatchExactly", "PUT", "/echo", {}, {}, 404, notFound},
    {"PreflightOfARoute",
     "OPTIONS",
     "/echo",
     {"Access-Control-Request-Method: GET"},
     {},
     200,
     "",
     {},
     {},
     {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Allow-Headers", "*"}}},
    {"PreflightOfAnUnknownPath", "OPTIONS", "/nothing", {"Access-Control-Request-Method: GET"}, {}, 404, notFound},
    {"PreflightMethodListWithCommaAndBlank",
     "OPTIONS",
     "/refuse",
     {"Access-Control-Request-Method: POST, GET"},
     {},
     200,
     ""},
    {"PreflightMethodsJoinedByCommaAlone",
     "OPTIONS",
     "/refuse",
     {"Access-Control-Request-Method: POST,GET"},
     {},
     404,
     notFound},
    {"LoopHeaderInAnyCaseIsRefused",
     "GET",
     "/echo",
     {"tIDEWRANGLER-request: 1"},
     {},
     500,
     {},
     {},
     {"method="},
     {},
     "Loop request detected!"},
    {"AliasTargetWithQueryGetsAmpersand",
     "GET",
     "/with-query?q=2",
     {},
     {},
     302,
     "",
     {},
     {},
     {{"Location", "/echo?x=1&q=2"}}},
    {"AliasTargetWithoutQueryGetsQuestionMark",
     "GET",
     "/plain?q=2",
     {},
     {},
     302,
     "",
     {},
     {},
     {{"Location", "/echo?q=2"}}},
    {"AliasWithoutRequestQueryIsTheTarget", "GET", "/plain", {}, {}, 302, "", {}, {}, {{"Location", "/echo"}}},
    {"AliasRedirectsPostToo", "POST", "/plain", {}, "x", 302, "", {}, {}, {{"Location", "/echo"}}},
    {"AliasIsNoPreflightTarget", "OPTIONS", "/plain", {"Access-Control-Request-Method: GET"}, {}, 404, notFound},
    {"RootServesIndex", "GET", "/", {}, {}, 200, "<p>home</p>", {}, {}, {{"Content-Type", "text/html"}}},
    {"StaticFileTypeFromExtension", "GET", "/style.css", {}, {}, 200, "p {}", {}, {}, {{"Content-Type", "text/css"}}},
    {"CapitalExtensionIsOctetStream",
     "GET",
     "/IMAGE.PNG",
     {},
     {},
     200,
     "png",
     {},
     {},
     {{"Content-Type", "application/octet-stream"}}},
    {"FileBelowRoot", "GET", "/sub/page.txt", {}, {}, 200, "page"},
    {"HeadGetsNoFile", "HEAD", "/", {}, {}, 404},
    {"DirectoryIsNoFile", "GET", "/sub/", {}, {}, 404, notFound},
    {"ParentSegmentIsRefused", "GET", "/../secret.txt", {}, {}, 404, notFound},
    {"ParentSegmentInsidePathIsRefused", "GET", "/sub/../../secret.txt", {}, {}, 404, notFound},
    {"PercentEncodedParentSegmentIsRefused", "GET", "/%2e%2E/secret.txt", {}, {}, 404, notFound},
    {"EncodedSlashParentSegmentIsRefused", "GET", "/sub/..%2f..%2fsecret.txt", {}, {}, 404, notFound},
    {"LinkLeadingOutOfRootIsRefused", "GET", "/link-out.txt", {}, {}, 404, notFound},
    {"LinkIntoSiblingOfRootIsRefused", "GET", "/link-sibling.txt", {}, {}, 404, notFound},
    {"NothingMatchesGivesNotFound",
     "GET",
     "/nothing",
     {},
     {},
     404,
     notFound,
     {},
     {},
     {{"Access-Control-Allow-Origin", absent}}},
    {"HandlerStatusKeepsRouteHeaders",
     "GET",
     "/refuse",
     {},
     {},
     403,
     "nope",
     {},
     {},
     {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}, {"Connection", "close"}, {"X-Extra", "1"}}},
    {"ThrowingHandlerGives500WithText",
     "GET",
     "/throw?a=1",
     {},
     {},
     500,
     "Internal server error while processing request path '/throw' with arguments 'a=1'!\n"
     "  exception: std::runtime_error\n  what(): boom",
     {},
     {},
     {{"Content-Type", "text/plain"}}},
    {"NonStandardExceptionGives500",
     "GET",
     "/throw-other",
     {},
     {},
     500,
     "Internal server error while processing request path '/throw-other' with arguments ''!\n  exception: unknown"},
    {"LoopbackOnlyRouteServesLocalClient",
     "GET",
     "/local",
     {},
     {},
     200,
     "local",
     {},
     {},
     {{"Access-Control-Allow-Origin", absent}, {"Content-Type", "text/plain;charset=utf-8"}}},
    {"LoopbackOnlyRouteRefusesWebPages",
     "GET",
     "/local",
     {"Origin: http://example.com"},
     {},
     403,
     {},
     {},
     {"local"},
     {{"Access-Control-Allow-Origin", absent}}},
    {"LoopbackOnlyRouteRefusesForeignHost",
     "GET",
     "/local",
     {"Host: rebound.example:25500"},
     {},
     403,
     {},
     {},
     {"local"}},
    {"LoopbackOnlyRouteAcceptsLocalhostName", "GET", "/local", {"Host: LocalHost:1"}, {}, 200, "local"},
    {"MethodOutsideTheSevenIsRefused", "TRACE", "/echo", {}, {}, 501},
    {"OversizedHeadersGive400",
     "GET",
     "/echo",
     {"X-Big: " + std::string(maxRequestHeaderBytes, 'x')},
     {},
     400,
     {},
     {},
     {"method="}},
};

// Sends the row's request as written, with ".." and percent escapes untouched, then checks only
// the fields the row sets.
TEST_P(WebServerCaseTest, AnswersAsSpecified)
{
    const ServerCase &row = GetParam();
    HttpCall call;
    call.method = row.method;
    call.url = url(row.target);
    call.headers = row.headers;
    call.body = row.body;
    const HttpReply reply = httpExchange(call);

    // A status of 0 means no reply arrived, so the transfer error is printed along with the body.
    ASSERT_EQ(reply.status, row.status) << reply.transferError << "\n" << reply.body;
    if (!row.reason.empty()) {
        EXPECT_EQ(reply.reason, row.reason);
    }
    if (row.exactBody) {
        EXPECT_EQ(reply.body, *row.exactBody);
    }
    for (const std::string &part : row.bodyHas)
        EXPECT_NE(reply.body.find(part), std::string::npos) << part << " in\n" << reply.body;
    for (const std::string &part : row.bodyLacks)
        EXPECT_EQ(reply.body.find(part), std::string::npos) << part << " in\n" << reply.body;
    // Compares optionals, so an expected std::nullopt passes only when header() finds no header of
    // that name in any letter case.
    for (const auto &expected : row.replyHeaders)
        EXPECT_EQ(reply.header(expected.first), expected.second) << expected.first;
}

// Each instance is named after its row, for example
// Cases/WebServerCaseTest.AnswersAsSpecified/RootServesIndex, so row names must be unique and made
// only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WebServerCaseTest, testing::ValuesIn(serverCases),
                         [](const testing::TestParamInfo<ServerCase> &info) { return info.param.name; });

// Outside the table, which every process of this binary builds at start-up.
TEST_F(WebServerTest, OversizedBodyGives413)
{
    HttpCall call;
    call.method = "POST";
    call.url = url("/echo");
    // One byte over the limit, the smallest body that must be refused.
    call.body = std::string(maxRequestBodyBytes + 1, 'x');
    const HttpReply reply = httpExchange(call);
    ASSERT_EQ(reply.status, 413) << reply.transferError;
    // No echoed text means the handler never ran.
    EXPECT_EQ(reply.body.find("method="), std::string::npos) << reply.body;
}

// Aliases and the static root are read from the record a request takes, so
// a newly published record changes them for the next request.
TEST_F(WebServerTest, PublishedSettingsChangeAliasesAndRoot)
{
    // Changes the global record and publishes it; requests made after publishPreferences see the
    // new aliases and root.
    preferences.uri_aliases = {{"/new", "/elsewhere"}};
    // An empty root turns file serving off, which the third check expects.
    preferences.serve_file_root.clear();
    publishPreferences();

    EXPECT_EQ(httpGet(url("/new")).header("Location"), "/elsewhere");
    // The "/plain" alias went with the old record, and "/plain" has no route of its own, so 404.
    EXPECT_EQ(httpGet(url("/plain")).status, 404);
    EXPECT_EQ(httpGet(url("/style.css")).status, 404) << "no root, no files";
}

// Each worker serves one request at a time: as many held requests as there
// are workers run side by side, one more has to wait for a free worker.
TEST_F(WebServerTest, HeldRequestsRunInParallelOnTheWorkers)
{
    // Reachable through the global, so the handler running on a server worker finds this test's
    // gate.
    RequestGate gate;
    heldRequests = &gate;
    const std::string heldUrl = url("/held");
    std::vector<std::future<HttpReply>> held;
    // Four stands for the server's worker count: with fewer workers waitForArrivals(4) would fail,
    // and with more the echo below would be answered at once.
    for (int i = 0; i < 4; ++i)
        held.push_back(std::async(std::launch::async, [heldUrl] { return httpGet(heldUrl); }));
    ASSERT_TRUE(gate.waitForArrivals(4)) << "every worker holds one";

    const std::string echoUrl = url("/echo");
    std::future<HttpReply> waiting = std::async(std::launch::async, [echoUrl] { return httpGet(echoUrl); });
    // While every worker is held the echo cannot be answered, so 300 ms without a reply shows it
    // is queued.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "no worker is free to answer";
    // Still four pass() calls: nothing else reached the held handler while the echo waited.
    EXPECT_EQ(gate.arrivals(), 4u);

    // Opening frees all four workers; the queued echo is then served by whichever worker frees
    // first.
    gate.open();
    for (auto &reply : held)
        EXPECT_EQ(reply.get().body, "held");
    EXPECT_EQ(waiting.get().status, 200);
}

} // namespace
