/*
 * Tests collectNodesFromLink, which turns one link into nodes appended to a caller's list. A
 * download URL is fetched from a loopback server, possibly through the download cache in the
 * working directory, and is then parsed, filtered and numbered. The other link forms tested are
 * tag: prefixes, quoted links, nullnode, single share links, surge install links, local files and
 * script: links. On success the function returns 0, sets IntakeOptions::userinfo_out from a
 * header, an SSD document or the stream rules, and numbers the new nodes from Id 0 with the given
 * group id. On failure it returns -1, leaves the list as it was and logs the reason. Script links
 * need a runtime and a context, either shared or clean, and a request that may run scripts.
 */
#include "nodes/node_intake.h"

#include "common/file.h"
#include "common/log.h"
#include "common/url.h"
#include "script/script_host.h"
#include "support/capture_stderr.h"
#include "support/log_texts.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A single share link. Its fragment yields the remark 'HK 09', as the single-link test checks.
const std::string hkLink = "ss://YWVzLTI1Ni1nY206aGstcGFzcw@hk9.example.com:8388#HK%2009";

// The empty default adds no Subscription-UserInfo header at all. The '/traffic' route relies on
// this, so that the stream rules have to supply the information.
LoopbackResponse answer(const std::string &body, const std::string &userInfo = "")
{
    LoopbackResponse response;
    response.body = body;
    if (!userInfo.empty())
        response.headers.push_back({"Subscription-UserInfo", userInfo});
    return response;
}

std::vector<std::string> remarksOf(const std::vector<Proxy> &nodes)
{
    std::vector<std::string> remarks;
    for (const Proxy &node : nodes)
        remarks.push_back(node.Remark);
    return remarks;
}

// Every test runs in a fresh working directory, which holds the download
// cache, against a loopback server that serves the fixture subscriptions.
class NodeIntake : public testing::Test
{
  protected:
    NodeIntake()
    {
        server_.on("/sub", answer(fixture("subscription.b64")));
        server_.on("/sub-info", answer(fixture("subscription.b64"), "upload=1; download=2; total=3"));
        server_.on("/ssd", answer(fixture("subscription.ssd"), "upload=7; download=8; total=9"));
        server_.on("/traffic", answer(fixture("traffic_remarks.txt")));
        server_.on("/garbage", answer("this is no subscription"));
        // trusted allows reading local files. The stream rule turns a remark of the form 'Traffic:
        // A/B' into used and total values, and userinfo_out is built from them on routes that send
        // no header.
        options_.trusted = true;
        options_.stream_rule = {{"^Traffic: (.*)/(.*)$", "used=$1&total=$2", ""}};
    }

    std::string fixturePath(const std::string &name) const { return fixtures_ + name; }
    std::string fixture(const std::string &name) const { return fileGet(fixturePath(name)); }

    // cacheSeconds of 0 turns the download cache off, as the cache test shows by counting server
    // requests. cleanContext only matters for script rules.
    void useSettings(bool cleanContext, int32_t cacheSeconds)
    {
        options_.scripts.clean_context = cleanContext;
        options_.cache_subscription = cacheSeconds;
    }

    // Declared before workdir_ and so initialised first: it captures the directory the tests start
    // in, before ScopedWorkingDirectory switches to the scratch directory.
    const std::string fixtures_ = std::filesystem::current_path().string() + "/fixtures/nodes/";
    TempDir scratch_;
    // Needs scratch_ to exist first, which the declaration order ensures. The cache, broken.txt
    // and profile.yaml all land in this directory.
    ScopedWorkingDirectory workdir_{scratch_.path()};
    LoopbackHttpServer server_;
    IntakeOptions options_;
    std::vector<Proxy> nodes_;
};

TEST_F(NodeIntake, DownloadAppendsTheKeptNodesNumberedWithTheGroupId)
{
    Proxy earlier;
    earlier.Remark = "already there";
    nodes_.push_back(earlier);
    // The fixture has four nodes, one with 'expired' in its remark. The exclude rule drops that
    // one, leaving three to append.
    options_.exclude_remarks = {"expired"};

    ASSERT_EQ(collectNodesFromLink(server_.url("/sub"), nodes_, 3, options_), 0);

    EXPECT_EQ(remarksOf(nodes_), (std::vector<std::string>{"already there", "HK 01", "US 01", "JP 01"}));
    // The node that was already in the list keeps its default group id. Only the appended nodes
    // are numbered and stamped.
    EXPECT_EQ(nodes_[0].GroupId, 0);
    for (uint32_t index = 1; index < nodes_.size(); ++index) {
        // Ids count from 0 among the new nodes, so the node at list index 1 has Id 0.
        EXPECT_EQ(nodes_[index].Id, index - 1);
        EXPECT_EQ(nodes_[index].GroupId, 3);
    }
    EXPECT_EQ(nodes_[3].Type, ProxyKind::VMess);
    EXPECT_EQ(nodes_[3].Hostname, "jp1.example.com");
}

TEST_F(NodeIntake, DownloadGoesThroughTheCacheAndForwardsTheClientHeaders)
{
    options_.client_headers = {{"X-Client-Test", "intake"}};
    useSettings(false, 60);
    ASSERT_EQ(collectNodesFromLink(server_.url("/sub"), nodes_, 0, options_), 0);
    // Within the 60-second cache, the second call for the same URL is answered without a new
    // request. It still appends four more nodes, eight in all, while the server saw one request,
    // and that request carried the client header.
    ASSERT_EQ(collectNodesFromLink(server_.url("/sub"), nodes_, 1, options_), 0);
    EXPECT_EQ(nodes_.size(), 8u);
    ASSERT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests()[0].header("X-Client-Test"), "intake");

    // With caching off, the same URL reaches the server again.
    useSettings(false, 0);
    ASSERT_EQ(collectNodesFromLink(server_.url("/sub"), nodes_, 2, options_), 0);
    EXPECT_EQ(server_.requestCount(), 2u);
}

TEST_F(NodeIntake, SubscriptionInformationComesFromSsdHeaderOrRules)
{
    struct Case
    {
        std::string path;
        std::vector<std::string> exclude;
        std::string expectedPrefix;
        size_t appended;
    };
    // Both '/sub-info' and '/ssd' send a header. For '/ssd' the values in the SSD document win
    // over the header's upload=7 and are followed by an expire field. '/traffic' sends no header,
    // so the information comes from its remarks.
    const Case cases[] = {
        {"/sub-info", {}, "upload=1; download=2; total=3", 4},
        // No header: the stream rules read the remarks.
        {"/traffic", {}, "upload=0; download=10737418240; total=107374182400", 2},
        // Derived from every node, before the filter drops them all.
        {"/traffic", {".*"}, "upload=0; download=10737418240; total=107374182400", 0},
        // An SSD document wins over the header.
        {"/ssd", {}, "upload=0; download=10737418240; total=107374182400; expire=", 2},
    };
    for (const Case &c : cases) {
        // Starts each case from a non-empty value, so that a match proves the call overwrote it.
        options_.userinfo_out = "stale";
        options_.exclude_remarks = c.exclude;
        nodes_.clear();
        EXPECT_EQ(collectNodesFromLink(server_.url(c.path), nodes_, 0, options_), 0) << c.path;
        // Only the expected prefix is compared, so whatever follows it, such as the value after
        // expire=, is not checked.
        EXPECT_EQ(options_.userinfo_out.substr(0, c.expectedPrefix.size()), c.expectedPrefix) << c.path;
        EXPECT_EQ(nodes_.size(), c.appended) << c.path;
    }
}

TEST_F(NodeIntake, TagsPlaceholdersAndQuotes)
{
    struct Case
    {
        std::string link;
        int32_t groupId;
        int result;
        std::vector<std::string> groups;
        std::vector<int32_t> groupIds;
    };
    // 'tag:Mine,' sets Group on every node. An empty tag leaves the parser's own group, here
    // SSProvider. 'tag:abc' has no comma and fails. nullnode adds one node with GroupId 0 whatever
    // id is passed, with or without a tag. Quotes around a link are removed, and each node then
    // carries the group its parser gives for its type.
    const Case cases[] = {
        {"tag:Mine," + server_.url("/sub"), 2, 0, {"Mine", "Mine", "Mine", "Mine"}, {2, 2, 2, 2}},
        {"tag:Mine," + hkLink, 4, 0, {"Mine"}, {4}},
        {"tag:," + hkLink, 4, 0, {"SSProvider"}, {4}},
        {"tag:abc", 4, -1, {}, {}},
        {"nullnode", 5, 0, {""}, {0}},
        {"tag:G,nullnode", 5, 0, {""}, {0}},
        {"\"" + server_.url("/sub") + "\"",
         1,
         0,
         {"SSProvider", "SSProvider", "TrojanProvider", "V2RayProvider"},
         {1, 1, 1, 1}},
        {"\"" + hkLink + "\"", -1, 0, {"SSProvider"}, {-1}},
    };
    for (const Case &c : cases) {
        nodes_.clear();
        ASSERT_EQ(collectNodesFromLink(c.link, nodes_, c.groupId, options_), c.result) << c.link;
        std::vector<std::string> groups;
        std::vector<int32_t> groupIds;
        for (const Proxy &node : nodes_) {
            groups.push_back(node.Group);
            groupIds.push_back(node.GroupId);
        }
        EXPECT_EQ(groups, c.groups) << c.link;
        EXPECT_EQ(groupIds, c.groupIds) << c.link;
    }
    nodes_.clear();
    collectNodesFromLink("nullnode", nodes_, 5, options_);
    // The nullnode entry is a default node: type Unknown and an empty remark.
    EXPECT_EQ(nodes_[0].Type, ProxyKind::Unknown);
    EXPECT_EQ(nodes_[0].Remark, "");
}

TEST_F(NodeIntake, SingleShareLinkIsTakenUnfilteredWithoutInformation)
{
    // Excluding everything would leave nothing from a subscription, so a kept node shows that a
    // single share link skips the filter. The untouched userinfo_out shows that no information is
    // set.
    options_.exclude_remarks = {".*"};
    options_.userinfo_out = "untouched";
    ASSERT_EQ(collectNodesFromLink(hkLink, nodes_, 7, options_), 0);
    ASSERT_EQ(nodes_.size(), 1u);
    EXPECT_EQ(nodes_[0].Remark, "HK 09");
    EXPECT_EQ(nodes_[0].Id, 0u);
    EXPECT_EQ(nodes_[0].GroupId, 7);
    EXPECT_EQ(options_.userinfo_out, "untouched");
}

TEST_F(NodeIntake, MessengerWebLinkIsReadAsShareLinkNeverDownloaded)
{
    // The query parameters of this web link become a SOCKS5 node.
    ASSERT_EQ(collectNodesFromLink("https://t.me/socks?server=1.2.3.4&port=1080&remarks=tg", nodes_, 0, options_), 0);
    ASSERT_EQ(nodes_.size(), 1u);
    EXPECT_EQ(nodes_[0].Type, ProxyKind::SOCKS5);
    EXPECT_EQ(nodes_[0].Hostname, "1.2.3.4");
}

TEST_F(NodeIntake, SurgeInstallConfigDownloadsTheDecodedUrl)
{
    // The url parameter is decoded and fetched as a subscription. The request target keeps its own
    // query, a=1.
    ASSERT_EQ(
        collectNodesFromLink("surge:///install-config?url=" + urlEncode(server_.url("/sub?a=1")), nodes_, 0, options_),
        0);
    EXPECT_EQ(nodes_.size(), 4u);
    ASSERT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests()[0].target, "/sub?a=1");
}

TEST_F(NodeIntake, FailuresReturnMinusOneLeaveTheListAndSayWhy)
{
    ScopedLogLevel verbose(LOG_LEVEL_VERBOSE);
    // Without the cache, whose own traces would come in between.
    useSettings(false, 0);
    // The file lies in the scratch working directory and is read as a configuration file that
    // holds no nodes.
    fileWrite("broken.txt", "no nodes in here", true);
    struct Case
    {
        std::string link;
        bool trusted;
        std::vector<std::string> logs;
    };
    // The logs show where each failure stops. An unknown path ends after the download. Garbage
    // fetched through a surge link fails while parsing, and the message names the decoded URL.
    // Plain text is no link. broken.txt fails as a configuration file. When untrusted, broken.txt
    // is refused with a warning before it is read.
    const Case cases[] = {
        {server_.url("/missing"),
         true,
         {"[VERB] Received Link.", "[VERB] Downloading subscription data...",
          "[VERB] Cannot download subscription data."}},
        {"surge:///install-config?url=" + urlEncode(server_.url("/garbage")),
         true,
         {"[VERB] Received Link.", "[VERB] Downloading subscription data...", "[VERB] Parsing subscription data...",
          "[VERB] Invalid subscription: '" + server_.url("/garbage") + "'!"}},
        {"not a link", true, {"[VERB] Received Link.", "[VERB] No valid link found."}},
        {"broken.txt",
         true,
         {"[VERB] Received Link.", "[VERB] Parsing configuration file data...", "[VERB] Invalid configuration file!"}},
        {"broken.txt",
         false,
         {"[VERB] Received Link.", "[WARN] Local source skipped: this request may not read local files."}},
    };
    for (const Case &c : cases) {
        options_.trusted = c.trusted;
        // The list starts with one node, so a length of 1 after the call shows nothing was
        // appended or removed.
        nodes_.assign(1, Proxy());
        options_.userinfo_out = "untouched";
        CaptureStderr capture;
        EXPECT_EQ(collectNodesFromLink(c.link, nodes_, 0, options_), -1) << c.link;
        EXPECT_EQ(logTexts(capture.text()), c.logs) << c.link;
        EXPECT_EQ(nodes_.size(), 1u);
        EXPECT_EQ(options_.userinfo_out, "untouched");
    }
}

TEST_F(NodeIntake, LocalFileIsReadOnlyForTrustedRequestsWithInformationFromRules)
{
    fileWrite("profile.yaml", fixture("local_profile.yaml"), true);
    options_.exclude_remarks = {"^Traffic"};
    options_.trusted = false;
    // Without trust the local file is refused and the list stays empty.
    EXPECT_EQ(collectNodesFromLink("profile.yaml", nodes_, 0, options_), -1);
    EXPECT_TRUE(nodes_.empty());

    options_.trusted = true;
    // profile.yaml holds three nodes, as loadNodesFromFile shows below. '^Traffic' drops the
    // traffic-remark node only after the stream rules have read it into userinfo_out.
    ASSERT_EQ(collectNodesFromLink("tag:Local,profile.yaml", nodes_, 2, options_), 0);
    EXPECT_EQ(remarksOf(nodes_), (std::vector<std::string>{"Local SS", "Local Trojan"}));
    EXPECT_EQ(nodes_[1].Id, 1u);
    EXPECT_EQ(nodes_[1].GroupId, 2);
    EXPECT_EQ(nodes_[1].Group, "Local");
    EXPECT_EQ(options_.userinfo_out, "upload=0; download=1073741824; total=10737418240");

    std::vector<Proxy> direct;
    // loadNodesFromFile reports success as a bool and applies no filter, so all three nodes come
    // back.
    EXPECT_TRUE(loadNodesFromFile("profile.yaml", direct));
    EXPECT_EQ(direct.size(), 3u);
    // direct is cleared in the argument, so a missing file is tested against an empty list.
    EXPECT_FALSE(loadNodesFromFile("no-such-file", direct = {}));
}

// A prepared runtime and context shared by the script-link cases.
class ScriptLinkIntake : public NodeIntake
{
  protected:
    ScriptLinkIntake()
    {
        // The runtime is prepared before the context. Both are handed over as pointers in the
        // shared script options.
        prepareScriptRuntime(runtime_);
        prepareScriptContext(context_);
        options_.scripts.may_run_scripts = true;
        options_.scripts.runtime = &runtime_;
        options_.scripts.context = &context_;
    }

    ScriptRuntime runtime_;
    // Built from runtime_, and declared after it so that the runtime exists when the context is
    // constructed.
    ScriptContext context_{runtime_};
};

TEST_F(ScriptLinkIntake, ParseTurnsTheLinkIntoAnotherLink)
{
    ScopedLogLevel info(LOG_LEVEL_INFO);
    CaptureStderr capture;
    // The text after the script path is split at commas. The fixture script turns the host and the
    // arguments a, empty and b into a Trojan node whose remark is a+b.
    ASSERT_EQ(
        collectNodesFromLink("script:" + fixturePath("parse_link.js") + ",host.example,a,,b", nodes_, 1, options_), 0);
    EXPECT_EQ(logTexts(capture.text()), std::vector<std::string>{"[INFO] Found script link. Start running..."});
    ASSERT_EQ(nodes_.size(), 1u);
    EXPECT_EQ(nodes_[0].Type, ProxyKind::Trojan);
    EXPECT_EQ(nodes_[0].Hostname, "host.example");
    EXPECT_EQ(nodes_[0].Remark, "a+b");

    // Only the path: parse gets the empty text and the empty list.
    nodes_.clear();
    ASSERT_EQ(collectNodesFromLink("script:" + fixturePath("parse_link.js"), nodes_, 1, options_), 0);
    ASSERT_EQ(nodes_.size(), 1u);
    EXPECT_EQ(nodes_[0].Type, ProxyKind::Unknown);

    // A tagged download link is tagged and downloaded.
    nodes_.clear();
    ASSERT_EQ(collectNodesFromLink("script:" + fixturePath("parse_to_url.js") + "," + server_.url("/sub"), nodes_, 1,
                                   options_),
              0);
    ASSERT_EQ(nodes_.size(), 4u);
    EXPECT_EQ(nodes_[3].Group, "Scripted");
}

TEST_F(ScriptLinkIntake, FailingOrMissingScriptLeavesTheLink)
{
    ScopedLogLevel verbose(LOG_LEVEL_VERBOSE);
    {
        CaptureStderr capture;
        // The thrown error is printed to stderr. The link then counts as invalid, and the call
        // returns -1.
        EXPECT_EQ(collectNodesFromLink("script:" + fixturePath("parse_throws.js") + ",x", nodes_, 0, options_), -1);
        const std::string text = capture.text();
        EXPECT_NE(text.find("Error: parse refused the link\n"), std::string::npos) << text;
        EXPECT_EQ(logTexts(text).back(), "[VERB] No valid link found.");
    }
    {
        CaptureStderr capture;
        // With an empty script path, the info line is still logged before the link goes on as an
        // ordinary link that proves invalid.
        EXPECT_EQ(collectNodesFromLink("script:", nodes_, 0, options_), -1);
        EXPECT_EQ(logTexts(capture.text()),
                  (std::vector<std::string>{"[INFO] Found script link. Start running...", "[VERB] Received Link.",
                                            "[VERB] No valid link found."}));
    }
    EXPECT_TRUE(nodes_.empty());
}

TEST_F(ScriptLinkIntake, ScriptRunsOnlyWithAContextAndOnlyForRequestsThatMayRunScripts)
{
    const std::string link = "script:" + fixturePath("parse_link.js") + ",host.example";
    struct Case
    {
        bool mayRunScripts;
        bool shared;
        bool cleanContext;
        int result;
        bool warned;
    };
    // With permission and a shared pair the link runs. Without a shared pair and without a clean
    // context, it fails silently.
    const Case cases[] = {
        {true, true, false, 0, false},
        {true, false, false, -1, false},
        // A clean context makes a pair of its own, also without a shared one.
        {true, false, true, 0, false},
        // A request that may not run scripts gets no pair of its own.
        {false, false, true, -1, true},
        {false, true, false, -1, true},
    };
    for (const Case &c : cases) {
        options_.scripts.may_run_scripts = c.mayRunScripts;
        // Each case either hands over the fixture's prepared pair or clears both pointers.
        options_.scripts.runtime = c.shared ? &runtime_ : nullptr;
        options_.scripts.context = c.shared ? &context_ : nullptr;
        // The 60-second cache setting is kept alongside the context choice, so only the script
        // options differ between cases.
        useSettings(c.cleanContext, 60);
        nodes_.clear();
        CaptureStderr capture;
        EXPECT_EQ(collectNodesFromLink(link, nodes_, 0, options_), c.result);
        const bool warned =
            capture.text().find("[WARN] Script link skipped: this request may not run scripts.") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << c.mayRunScripts << c.shared << c.cleanContext;
    }
}

} // namespace
