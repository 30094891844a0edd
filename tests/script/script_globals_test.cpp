/*
 * Checks the global functions a prepared context gets: the data URI and base64 helpers, URL
 * argument lookup, the clock and sleep, scoped file access, and fetch. The text tests run
 * expressions through a PreparedScript. The fetch tests start a LoopbackHttpServer with fixed
 * routes, then compare both the script's answer object and the requests the server recorded. Their
 * fixture defines url and a helper, plain(), so that fetch can be given ordinary objects with
 * every request field set.
 */
#include "script/script_globals.h"

#include "common/base64.h"
#include "common/file.h"
#include "prepared_script.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Case
{
    std::string expression;
    std::string expected;
};

// Cases run in order on one context, so variables such as q, head and a carry over; a failure
// prints its expression.
void expectAll(PreparedScript &script, const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(script.eval(c.expression), c.expected) << c.expression;
}

TEST(ScriptGlobalsTest, FunctionsAreDefinedInOrderWithTheirParameterCounts)
{
    PreparedScript script;
    // Object.keys on globalThis keeps creation order, so the filtered list shows both the
    // definition order and each function's length.
    expectAll(script, {{"const names = ['makeDataURI', 'fetch', 'atob', 'btoa', 'time', 'sleep', 'msgbox', "
                        "'getUrlArg', 'fileGet', 'fileWrite'];"
                        "Object.keys(globalThis).filter(k => names.includes(k)).map(k => k + globalThis[k].length)"
                        ".join()",
                        "makeDataURI2,fetch1,atob1,btoa2,time0,sleep1,msgbox3,getUrlArg2,fileGet2,fileWrite3"}});
}

TEST(ScriptGlobalsTest, TextFunctionsConvertTheirArguments)
{
    PreparedScript script;
    // A second argument of true makes makeDataURI base64-encode, false or none leaves the text as
    // is, and a missing text becomes "undefined". btoa with true also takes the URL-safe alphabet,
    // with or without padding. getUrlArg gives "" for an absent name, and with no name it looks up
    // the key undefined. msgbox gives -1 in both calls, and Symbol arguments fail conversion with
    // a TypeError.
    expectAll(script, {
                          {"makeDataURI('abc', true)", "data:text/plain;base64," + base64Encode("abc")},
                          {"makeDataURI('a b', false)", "data:text/plain,a b"},
                          {"makeDataURI('a b')", "data:text/plain,a b"},
                          {"makeDataURI()", "data:text/plain,undefined"},
                          // atob encodes and btoa decodes.
                          {"atob('hello?>')", "aGVsbG8/Pg=="},
                          {"btoa(atob('round trip \u00e9'))", "round trip \u00e9"},
                          {"btoa('aGVsbG8_Pg', true)", "hello?>"},
                          {"btoa('aGVsbG8-Pg==', true)", "hello>>"},
                          {"getUrlArg('a=1&b=2', 'b')", "2"},
                          {"getUrlArg('a=1', 'c')", ""},
                          {"getUrlArg('undefined=7')", "7"},
                          {"msgbox('a', 'b', 3) + ' ' + msgbox()", "-1 -1"},
                          {"atob(Symbol())", "threw TypeError: cannot convert symbol to string"},
                          {"sleep(Symbol())", "threw TypeError: cannot convert symbol to number"},
                      });
}

TEST(ScriptGlobalsTest, ClockAndSleep)
{
    PreparedScript script;
    const std::time_t before = std::time(nullptr);
    // time() returns whole seconds that fall between two std::time readings.
    const long seconds = std::stol(script.eval("time()"));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, std::time(nullptr));
    EXPECT_EQ(script.eval("Number.isInteger(time())"), "true");

    const auto start = std::chrono::steady_clock::now();
    // Zero and negative sleeps return null at once, well under 500 ms.
    EXPECT_EQ(script.eval("String(sleep(0)) + String(sleep(-5))"), "nullnull");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // sleep(60) waits at least 60 ms, so its argument is in milliseconds.
    EXPECT_EQ(script.eval("sleep(60)"), "null");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST(ScriptGlobalsTest, FilesAreReadAndWrittenWholeWithinTheirScope)
{
    TempDir folder;
    // From here on, relative paths resolve inside the temporary folder.
    ScopedWorkingDirectory inside(folder.path());
    // This is written with the native helper before the script exists, one level above the working
    // directory.
    fileWrite("../outside.txt", "outside", true);
    PreparedScript script;
    // fileWrite returns 0 on success and -1 when the folder is missing; a third argument of true
    // overwrites, and false or none appends. fileGet with a second argument of true reads only
    // inside the working directory, so ../ and an absolute path give "", as does a missing file.
    expectAll(script, {
                          {"fileWrite('notes.txt', 'one', true)", "0"},
                          {"fileWrite('notes.txt', ' two', false); fileWrite('notes.txt', ' three')", "0"},
                          {"fileGet('notes.txt')", "one two three"},
                          {"fileWrite('notes.txt', 'fresh', true); fileGet('notes.txt', true)", "fresh"},
                          {"fileGet('../outside.txt')", "outside"},
                          {"fileGet('../outside.txt', true)", ""},
                          {"fileGet('" + folder.file("notes.txt") + "', true)", ""},
                          {"fileGet('missing.txt')", ""},
                          {"fileWrite('no/such/folder/x.txt', 'x', true)", "-1"},
                      });
    // The file outside the temporary folder is removed by hand.
    std::remove(folder.file("../outside.txt").c_str());
}

// Builds a fixed response for routes whose answer does not depend on the request.
LoopbackResponse answer(int status, std::vector<std::pair<std::string, std::string>> headers, const std::string &body)
{
    LoopbackResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.body = body;
    return response;
}

class ScriptFetchTest : public testing::Test
{
  protected:
    ScriptFetchTest()
    {
        // Echoes the method and body and sets a cookie, so tests can see what was sent and carry
        // the cookie on.
        server.on("/echo", [](const RecordedRequest &request) {
            LoopbackResponse response;
            response.headers = {{"X-Method", request.method}, {"Set-Cookie", "seen=1; Path=/"}};
            response.body = request.method + " " + request.body;
            return response;
        });
        server.on("/missing", answer(404, {{"X-Why", "gone"}}, "not here"));
        // Redirects to /end; x-trace differs from the X-Trace of /end only in case, and X-First
        // appears only here.
        server.on("/hop", answer(302, {{"Location", "/end"}, {"x-trace", "hop"}, {"X-First", "1"}}, ""));
        server.on("/end", answer(200, {{"X-Trace", "end"}}, "arrived"));
        script.eval("globalThis.url = '" + server.url("/echo") +
                    "';"
                    // A plain request object needs every field: a missing one reads as "undefined".
                    "globalThis.plain = (fields) => Object.assign({ url: url, method: 'GET', data: '', proxy: '',"
                    " cookies: '' }, fields);");
    }

    LoopbackHttpServer server;
    PreparedScript script;
};

TEST_F(ScriptFetchTest, MethodDecidesWhatIsSent)
{
    // Methods match case-insensitively and are sent upper-case. GET with non-empty data is sent as
    // POST, HEAD returns no body, and a missing data field converts to "undefined", which also
    // makes a POST.
    expectAll(script, {
                          {"var q = new Request(url); q.method = 'get'; fetch(q).data", "GET "},
                          {"q.data = 'x'; fetch(q).data", "POST x"},
                          {"fetch(plain({ method: 'post', data: 'form' })).data", "POST form"},
                          {"fetch(plain({ method: 'Patch', data: 'p' })).data", "PATCH p"},
                          {"var head = fetch(plain({ method: 'HEAD' }));"
                           "head.status_code + ' ' + head.headers.headers['X-Method'] + ' [' + head.data + ']'",
                           "200 HEAD []"},
                          {"fetch({ url: url, method: 'GET', proxy: '', cookies: '' }).data", "POST undefined"},
                      });
    // Six fetches reach the server, and the second carries the body x.
    ASSERT_EQ(server.requestCount(), 6u);
    EXPECT_EQ(server.requests()[1].body, "x");
}

TEST_F(ScriptFetchTest, UnknownMethodSendsNothingAndReportsNoStatus)
{
    // PUT, DELETE, an empty method and a missing one send nothing and give status 0 with empty
    // headers, data and cookies.
    expectAll(script, {
                          {"JSON.stringify(fetch({ url: url, method: 'PUT', data: 'x' }))",
                           R"({"status_code":0,"headers":{"headers":{}},"data":"","cookies":""})"},
                          {"fetch({ url: url, method: 'DELETE' }).status_code", "0"},
                          {"fetch({ url: url, method: '' }).status_code", "0"},
                          // Without a method the text "undefined" is the method.
                          {"fetch({ url: url }).status_code", "0"},
                      });
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ScriptFetchTest, RequestFieldsReachTheServer)
{
    // The first fetch sends no Cookie header; its cookies text, set on q, becomes the Cookie
    // header of the second request. Only headers nested under a headers member are sent.
    expectAll(script, {
                          // The cookie list of one answer feeds the cookie engine of the next request.
                          {"var q = new Request(url); var h = new Headers(); h.append('X-Token', 'secret');"
                           "q.headers = h; q.cookies = fetch(plain({})).cookies; fetch(q).status_code",
                           "200"},
                          {"fetch(plain({ headers: { headers: { 'X-Plain': 'p' } } })).status_code", "200"},
                          // Headers straight on the object are not the headers member.
                          {"fetch(plain({ headers: { 'X-Lost': 'l' } })).status_code", "200"},
                      });
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header("Cookie"), "");
    EXPECT_EQ(requests[1].header("X-Token"), "secret");
    EXPECT_EQ(requests[1].header("Cookie"), "seen=1");
    EXPECT_EQ(requests[2].header("X-Plain"), "p");
    EXPECT_EQ(requests[3].header("X-Lost"), "");
}

TEST_F(ScriptFetchTest, AnswerCarriesStatusHeadersBodyAndCookies)
{
    // The answer's own keys come in the order status_code, headers, data, cookies, and cookies is
    // text whose line ends with a tab, the name, a tab, the value and CRLF. The 404 keeps its
    // headers but gives empty data. On the redirect, the final status and body are kept. x-trace
    // and X-Trace merge into one name under the first spelling with the last value, and X-First
    // survives from the first hop.
    expectAll(script, {
                          {"var a = fetch(plain({}));"
                           "[a.status_code, a.data, a.headers.headers['Set-Cookie'], Object.keys(a).join()].join('|')",
                           "200|GET |seen=1; Path=/|status_code,headers,data,cookies"},
                          {"/\\tseen\\t1\\r\\n$/.test(a.cookies)", "true"},
                          {"var m = fetch(plain({ url: url.replace('/echo', '/missing') }));"
                           "[m.status_code, m.data, m.headers.headers['X-Why']].join('|')",
                           "404||gone"},
                          // Every response of a redirect chain adds its names; the last value wins.
                          {"var r = fetch(plain({ url: url.replace('/echo', '/hop') }));"
                           "[r.status_code, r.data, r.headers.headers['x-trace'], r.headers.headers['X-First'],"
                           " Object.keys(r.headers.headers).filter(k => /trace/i.test(k)).length].join('|')",
                           "200|arrived|end|1|1"},
                      });
}

TEST_F(ScriptFetchTest, NetworkFailureIsAnAnswerNotAnError)
{
    // The port of a server that is already destroyed, so connecting to it fails.
    const int closedPort = [] {
        LoopbackHttpServer gone;
        return gone.port();
    }();
    // Both the refused connection and the unsupported scheme give status 0 and empty data rather
    // than throwing.
    expectAll(script, {
                          {"var f = fetch(plain({ url: 'http://127.0.0.1:" + std::to_string(closedPort) +
                               "/' })); f.status_code + '[' + f.data + ']'",
                           "0[]"},
                          {"fetch(plain({ url: 'ftp://127.0.0.1/' })).status_code", "0"},
                      });
}

TEST_F(ScriptFetchTest, UnusableRequestThrows)
{
    // A missing or null request fails when fetch reads its headers. A Symbol url or header value
    // fails conversion, and none of these requests reaches the server.
    expectAll(script, {
                          {"fetch()", "threw TypeError: cannot read property 'headers' of undefined"},
                          {"fetch(null)", "threw TypeError: cannot read property 'headers' of null"},
                          {"fetch(plain({ url: Symbol() }))", "threw TypeError: cannot convert symbol to string"},
                          {"fetch(plain({ headers: { headers: { A: Symbol() } } }))",
                           "threw TypeError: cannot convert symbol to string"},
                      });
    EXPECT_EQ(server.requestCount(), 0u);
}

} // namespace
