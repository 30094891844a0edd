/*
 * Tests the node-collection stage of a subscription request against a loopback HTTP server that
 * serves base64 lists of ss links. Each test edits the fixture's settings_, then calls collect,
 * which runs settleTarget, readRequestArguments, buildRequestSettings and collectRequestNodes in
 * that order on a fresh request. It checks the returned nodes, their group ids, the response
 * headers, the error text, the captured stderr and the requests the server recorded. Settings are
 * copied into a new snapshot on every call, so changes made between calls take effect in the next
 * one.
 */
#include "server/sub_nodes.h"

#include "common/base64.h"
#include "common/file.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "net/http_client.h"
#include "support/capture_stderr.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Builds one ss link: the method and password are base64url-encoded, the port is always 8388, and
// the remark is URL-encoded into the fragment.
std::string ssLink(const std::string &host, const std::string &remark)
{
    return "ss://" + base64UrlEncode("aes-256-gcm:pass") + "@" + host + ":8388#" + urlEncode(remark);
}

// The host comes from the first two characters of each remark, lowercased, so "HK 01" gets
// hk.example.com. The links are joined with newlines and the whole body is base64-encoded. The
// subscription-userinfo header is added only when userInfo is non-empty.
LoopbackResponse subscription(const std::vector<std::string> &remarks, const std::string &userInfo = "")
{
    std::string text;
    for (const std::string &remark : remarks)
        text += ssLink(toLower(remark.substr(0, 2)) + ".example.com", remark) + "\n";
    LoopbackResponse response;
    response.body = base64Encode(text);
    if (!userInfo.empty())
        response.headers.push_back({"subscription-userinfo", userInfo});
    return response;
}

std::vector<std::string> remarksOf(const std::vector<Proxy> &nodes)
{
    std::vector<std::string> remarks;
    for (const Proxy &node : nodes)
        remarks.push_back(node.Remark);
    return remarks;
}

std::vector<int32_t> groupIdsOf(const std::vector<Proxy> &nodes)
{
    std::vector<int32_t> ids;
    for (const Proxy &node : nodes)
        ids.push_back(node.GroupId);
    return ids;
}

// A loopback server with three subscriptions and a working directory of
// its own (the download cache is off).
class SubNodes : public testing::Test
{
  protected:
    // cwd_ is built from dir_.path(), so dir_ must be declared before cwd_. Members are destroyed
    // in reverse order, so the working directory is restored before the temporary directory goes
    // away.
    SubNodes() : cwd_(dir_.path())
    {
        server_.on("/a", subscription({"HK 01", "HK 02"}, "upload=1; download=2; total=3"));
        server_.on("/b", subscription({"US 01"}));
        server_.on("/ins", subscription({"JP 01"}));
        settings_.api_mode = false;
        settings_.cache_subscription = 0;
    }

    // Runs the first three stages for the query; false with error_ set when
    // a stage ends the request.
    bool collect(const std::string &query, const HeaderMap &clientHeaders = {},
                 std::chrono::milliseconds scriptTime = 10000ms)
    {
        error_.clear();
        headers_.clear();
        nodes_.clear();
        SubRequest request;
        // Each stage fills error_ and returns false to end the request, and collect stops at the
        // first stage that does.
        if (!settleTarget(query, "", request, error_))
            return false;
        if (!readRequestArguments(query, settings_, request, error_))
            return false;
        // Copying settings_ into an immutable snapshot means the stages see the values as they
        // stood at this call.
        const PreferenceSnapshot snapshot = std::make_shared<const PreferenceSettings>(settings_);
        // scriptTime is the script budget for this request; the endless-script test lowers it to
        // 300ms.
        RequestSettings requestSettings(scriptTime);
        template_args variables;
        buildRequestSettings(request, snapshot, clientHeaders, variables, requestSettings);
        return collectRequestNodes(request, *snapshot, requestSettings, headers_, nodes_, error_);
    }

    // The server URL is URL-encoded so it can sit inside the query's url argument, where pieces
    // are split on a literal "|" written as %7C.
    std::string url(const std::string &path) const { return urlEncode(server_.url(path)); }

    // Declared first, so it is constructed before the server and before any request is made.
    NoProxyEnvironment noProxy_;
    TempDir dir_;
    ScopedWorkingDirectory cwd_;
    LoopbackHttpServer server_;
    PreferenceSettings settings_;
    std::vector<Proxy> nodes_;
    HeaderMap headers_;
    std::string error_;
};

// Without skip_failed_links, the first failing piece ends the request, and the message names the
// raw, unencoded URL. With skipping on, only a warning is printed. The surviving link keeps group
// id 1, its place in the list, rather than being renumbered to 0.
TEST_F(SubNodes, FailingLinkEndsTheRequestUnlessFailedLinksAreSkipped)
{
    const std::string query = "target=ss&url=" + url("/missing") + "%7C" + url("/b");
    EXPECT_FALSE(collect(query));
    EXPECT_EQ(error_, "The following link doesn't contain any valid node info: " + server_.url("/missing"));

    settings_.skip_failed_links = true;
    CaptureStderr capture;
    ASSERT_TRUE(collect(query));
    EXPECT_EQ(remarksOf(nodes_), std::vector<std::string>{"US 01"});
    EXPECT_EQ(groupIdsOf(nodes_), std::vector<int32_t>{1});
    EXPECT_NE(capture.text().find("[WARN] The following link doesn't contain any valid node info: " +
                                  server_.url("/missing")),
              std::string::npos);
}

// The query splits into "", /a, "" and "  /b". Empty pieces are dropped and leading blanks are
// trimmed. /b gets id 1, not 3, so only the non-empty pieces are counted.
TEST_F(SubNodes, LinksAreNumberedInOrderWithoutEmptyPiecesAndLeadingBlanks)
{
    ASSERT_TRUE(collect("target=ss&url=%7C" + url("/a") + "%7C%7C%20%20" + url("/b")));
    EXPECT_EQ(remarksOf(nodes_), (std::vector<std::string>{"HK 01", "HK 02", "US 01"}));
    EXPECT_EQ(groupIdsOf(nodes_), (std::vector<int32_t>{0, 0, 1}));
}

// Even with skipping on, a run that yields zero nodes fails. The capture keeps the skip warning
// off the test output.
TEST_F(SubNodes, NoNodesAnywhereIsAnError)
{
    server_.on("/empty", subscription({}));
    settings_.skip_failed_links = true;
    CaptureStderr capture;
    EXPECT_FALSE(collect("target=ss&url=" + url("/empty")));
    EXPECT_EQ(error_, "No nodes were found!");
}

// The insert link's nodes carry group id -1. They go first by default, and go last when either the
// prepend=false argument or prepend_insert_url=false is set.
TEST_F(SubNodes, InsertLinksComeFirstOrLastAndFailFirst)
{
    settings_.insert_url = server_.url("/ins");
    settings_.enable_insert = TriState::True;
    ASSERT_TRUE(collect("target=ss&url=" + url("/b")));
    EXPECT_EQ(remarksOf(nodes_), (std::vector<std::string>{"JP 01", "US 01"}));
    EXPECT_EQ(groupIdsOf(nodes_), (std::vector<int32_t>{-1, 0}));

    ASSERT_TRUE(collect("target=ss&prepend=false&url=" + url("/b")));
    EXPECT_EQ(remarksOf(nodes_), (std::vector<std::string>{"US 01", "JP 01"}));

    settings_.prepend_insert_url = false;
    ASSERT_TRUE(collect("target=ss&url=" + url("/b")));
    EXPECT_EQ(remarksOf(nodes_), (std::vector<std::string>{"US 01", "JP 01"}));

    // Insert links alone, without "url".
    settings_.api_mode = true;
    // With an empty configured token, token=x is enough here to collect from the insert links
    // alone.
    ASSERT_TRUE(collect("target=ss&token=x"));
    EXPECT_EQ(remarksOf(nodes_), std::vector<std::string>{"JP 01"});

    // A failing insert link ends the request before the request's own links.
    settings_.insert_url = server_.url("/missing") + "|" + server_.url("/ins");
    const size_t before = server_.requests().size();
    EXPECT_FALSE(collect("target=ss&token=x&url=" + url("/b")));
    EXPECT_EQ(error_, "The following link doesn't contain any valid node info: " + server_.url("/missing"));
    // Exactly one request reached the server, the one for /missing. So neither /ins nor /b was
    // fetched after the first insert link failed.
    EXPECT_EQ(server_.requests().size(), before + 1);
}

// The insert link is fetched first, with the default User-Agent. Only the request's own link gets
// the client's User-Agent. Authorization and Cookie reach neither source.
TEST_F(SubNodes, ClientHeadersGoToTheRequestsOwnSourcesOnly)
{
    settings_.insert_url = server_.url("/ins");
    settings_.enable_insert = TriState::True;
    ASSERT_TRUE(collect("target=ss&url=" + url("/b"),
                        {{"User-Agent", "ClashX/1.0"}, {"Authorization", "Bearer t"}, {"Cookie", "s=1"}}));
    const std::vector<RecordedRequest> requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/ins");
    EXPECT_EQ(requests[0].header("User-Agent"), defaultUserAgent);
    EXPECT_EQ(requests[1].target, "/b");
    EXPECT_EQ(requests[1].header("User-Agent"), "ClashX/1.0");
    for (const RecordedRequest &request : requests) {
        EXPECT_EQ(request.header("Authorization"), "");
        EXPECT_EQ(request.header("Cookie"), "");
    }
}

TEST_F(SubNodes, SubscriptionInformationHeaderAsTheRequestAsks)
{
    ASSERT_TRUE(collect("target=ss&url=" + url("/a")));
    // The header name is rewritten to Subscription-UserInfo, while its value is passed through
    // unchanged.
    EXPECT_EQ(headers_, (HeaderMap{{"Subscription-UserInfo", "upload=1; download=2; total=3"}}));
    ASSERT_TRUE(collect("target=ss&append_info=false&url=" + url("/a")));
    EXPECT_TRUE(headers_.empty());
    settings_.append_sub_userinfo = false;
    ASSERT_TRUE(collect("target=ss&url=" + url("/a")));
    EXPECT_TRUE(headers_.empty());
    // The append_info argument overrides append_sub_userinfo in both directions. /b sends no
    // userinfo, so nothing is added even when it is asked for.
    ASSERT_TRUE(collect("target=ss&append_info=true&url=" + url("/a")));
    EXPECT_EQ(headers_.size(), 1u);
    ASSERT_TRUE(collect("target=ss&append_info=true&url=" + url("/b")));
    EXPECT_TRUE(headers_.empty());
}

// Every node gets the group argument's value, whichever link it came from.
TEST_F(SubNodes, GroupArgumentRenamesEveryNodesGroup)
{
    ASSERT_TRUE(collect("target=ss&group=My%20Group&url=" + url("/a") + "%7C" + url("/b")));
    for (const Proxy &node : nodes_)
        EXPECT_EQ(node.Group, "My Group");
}

TEST_F(SubNodes, FilterScriptDropsTheNodesItAnswersTrueFor)
{
    const std::string query = "target=ss&url=" + url("/a") + "%7C" + url("/b") + "&filter_script=";
    ASSERT_TRUE(collect(query + urlEncode("function filter(node) { return node.Remark.startsWith('HK'); }")));
    EXPECT_EQ(remarksOf(nodes_), std::vector<std::string>{"US 01"});

    // Removing every node is no error here.
    ASSERT_TRUE(collect(query + urlEncode("function filter(node) { return true; }")));
    EXPECT_TRUE(nodes_.empty());

    fileWrite("filter.js", "function filter(node) { return node.Remark == 'HK 02'; }", true);
    // The "path:" prefix loads the script from a file. "filter.js" is resolved against the
    // fixture's temporary working directory.
    ASSERT_TRUE(collect(query + urlEncode("path:filter.js")));
    EXPECT_EQ(remarksOf(nodes_), (std::vector<std::string>{"HK 01", "US 01"}));
}

TEST_F(SubNodes, FailingFilterScriptIsReportedAndLeavesTheNodes)
{
    const std::string query = "target=ss&url=" + url("/a") + "&filter_script=";
    // The three scripts cover a syntax error, a thrown error and a script that defines no filter
    // function. Each must print something containing "Error" and leave both nodes in place.
    for (const std::string script :
         {"function filter(node) {", "function filter(node) { throw new Error('bad'); }", "var notFilter = 1;"}) {
        CaptureStderr capture;
        ASSERT_TRUE(collect(query + urlEncode(script)));
        EXPECT_EQ(nodes_.size(), 2u) << script;
        EXPECT_NE(capture.text().find("Error"), std::string::npos) << script;
    }
}

TEST_F(SubNodes, EndlessFilterScriptStopsAtTheRequestsBudget)
{
    CaptureStderr capture;
    const auto start = std::chrono::steady_clock::now();
    // With a 300ms budget, the endless loop must be interrupted well under 5s. The nodes are kept
    // as if no filter had run.
    ASSERT_TRUE(collect("target=ss&url=" + url("/a") +
                            "&filter_script=" + urlEncode("function filter(node) { while (true) {} }"),
                        {}, 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(nodes_.size(), 2u);
    EXPECT_NE(capture.text().find("InternalError: interrupted"), std::string::npos);
}

TEST_F(SubNodes, RequestFilterScriptNeedsTrustConfiguredOneNeedsAContext)
{
    const std::string dropHK = "function filter(node) { return node.Remark.startsWith('HK'); }";
    settings_.api_mode = true;
    // Authorized through the empty configured token, but not trusted.
    {
        CaptureStderr capture;
        ASSERT_TRUE(collect("target=ss&url=" + url("/a") + "%7C" + url("/b") + "&filter_script=" + urlEncode(dropHK)));
        EXPECT_EQ(nodes_.size(), 3u);
        EXPECT_NE(capture.text().find("[WARN] Filter script of this request skipped: it may not run scripts."),
                  std::string::npos);
    }
    // The configured filter script runs in the runtime the authorized
    // request gets.
    settings_.filter_script = dropHK;
    ASSERT_TRUE(collect("target=ss&url=" + url("/a") + "%7C" + url("/b")));
    EXPECT_EQ(remarksOf(nodes_), std::vector<std::string>{"US 01"});
    // An unauthorized request has no runtime: the step is passed over ...
    settings_.api_access_token = "secret";
    // With a wrong token, the configured script does not run, and all three nodes remain.
    ASSERT_TRUE(collect("target=ss&token=wrong&url=" + url("/a") + "%7C" + url("/b")));
    EXPECT_EQ(nodes_.size(), 3u);
    // ... unless every step gets a clean context.
    settings_.script_clean_context = true;
    // script_clean_context lets the configured script run even for the request with the wrong
    // token.
    ASSERT_TRUE(collect("target=ss&token=wrong&url=" + url("/a") + "%7C" + url("/b")));
    EXPECT_EQ(remarksOf(nodes_), std::vector<std::string>{"US 01"});
}

TEST_F(SubNodes, LocalSourcesOnlyForTrustedRequests)
{
    fileWrite("local.txt", ssLink("local.example.com", "Local 01"), true);
    // Outside api_mode, a bare file name in url is read from the working directory.
    ASSERT_TRUE(collect("target=ss&url=local.txt"));
    EXPECT_EQ(remarksOf(nodes_), std::vector<std::string>{"Local 01"});

    settings_.api_mode = true;
    CaptureStderr capture;
    // In api_mode, the local file is refused with a warning. The error then reads the same as for
    // a link with no nodes.
    EXPECT_FALSE(collect("target=ss&url=local.txt"));
    EXPECT_EQ(error_, "The following link doesn't contain any valid node info: local.txt");
    EXPECT_NE(capture.text().find("[WARN] Local source skipped: this request may not read local files."),
              std::string::npos);
}

TEST_F(SubNodes, AddressRuleRefusesInwardSourcesOfUntrustedRequestsOnly)
{
    // The server listens on loopback, and listen is set to 0.0.0.0. skip_failed_links lets the
    // request go on after its own link is refused.
    settings_.listen = "0.0.0.0";
    settings_.insert_url = server_.url("/ins");
    settings_.enable_insert = TriState::True;
    settings_.api_mode = true;
    settings_.skip_failed_links = true;
    CaptureStderr capture;
    ASSERT_TRUE(collect("target=ss&url=" + url("/b")));
    // The operator's insert link is exempt; the request's own is refused.
    EXPECT_EQ(remarksOf(nodes_), std::vector<std::string>{"JP 01"});
    settings_.api_access_token = "secret";
    // A request with the correct token gets both the insert node and the node from its own
    // loopback link.
    ASSERT_TRUE(collect("target=ss&token=secret&url=" + url("/b")));
    EXPECT_EQ(remarksOf(nodes_), (std::vector<std::string>{"JP 01", "US 01"}));
}

} // namespace
