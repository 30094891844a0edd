// The administrative and utility routes on a real server with the service's
// route table (API mode off, so "/get" and "/getlocal" exist).
#include "common/file.h"
#include "common/url.h"
#include "config/settings.h"
#include "server/startup.h"
#include "support/http_exchange.h"
#include "support/loopback_http_server.h"
#include "support/running_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct AdminService
{
    WebServer web;
    std::unique_ptr<RunningServer> running;

    AdminService()
    {
        registerServiceRoutes(web, false);
        running = std::make_unique<RunningServer>(web);
    }
};

RunningServer &adminServer()
{
    static AdminService instance;
    return *instance.running;
}

class AdminEndpointTest : public testing::Test
{
  protected:
    void SetUp() override { configure(""); }

    void TearDown() override
    {
        preferences = PreferenceSettings();
        publishPreferences();
    }

    static void configure(const std::string &token)
    {
        preferences = PreferenceSettings();
        preferences.api_access_token = token;
        publishPreferences();
    }

    static HttpReply get(const std::string &target, const std::vector<std::string> &headers = {})
    {
        HttpCall call;
        call.url = adminServer().url(target);
        call.headers = headers;
        return httpExchange(call);
    }
};

TEST_F(AdminEndpointTest, VersionWhateverTheQuery)
{
    const HttpReply reply = get("/version?token=x&a=%20");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "tidewrangler v0.7.2 backend\n");
    EXPECT_EQ(reply.header("Content-Type"), "text/plain");
}

struct TokenCase
{
    const char *name;
    std::string route;
    std::string configured;
    std::string query;
    long status;
    std::string body;
};

class AdminTokenTest : public AdminEndpointTest, public testing::WithParamInterface<TokenCase>
{
};

TEST_P(AdminTokenTest, TokenDecides)
{
    const TokenCase &row = GetParam();
    TempDir dir;
    ScopedWorkingDirectory inside(dir.path());
    configure(row.configured);

    const HttpReply reply = get(row.route + row.query);

    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.body);
    EXPECT_EQ(reply.header("Content-Type"), "text/plain");
}

const TokenCase tokenCases[] = {
    {"RefreshWithoutConfiguredToken", "/refreshrules", "", "", 200, "done\n"},
    {"RefreshIgnoresTokenWhenNoneConfigured", "/refreshrules", "", "?token=any", 200, "done\n"},
    {"RefreshWithMatchingToken", "/refreshrules", "Secret", "?token=Secret", 200, "done\n"},
    {"RefreshWithoutToken", "/refreshrules", "Secret", "", 403, "Forbidden\n"},
    {"RefreshTokenDiffersInCase", "/refreshrules", "Secret", "?token=secret", 403, "Forbidden\n"},
    {"RefreshTokenLonger", "/refreshrules", "Secret", "?token=Secret1", 403, "Forbidden\n"},
    {"RefreshTokenIsNotDecoded", "/refreshrules", "a/b", "?token=a%2Fb", 403, "Forbidden\n"},
    {"RefreshPercentSequenceMatchesItself", "/refreshrules", "a%2Fb", "?token=a%2Fb", 200, "done\n"},
    {"RefreshLastTokenWins", "/refreshrules", "t", "?token=x&token=t", 200, "done\n"},
    {"FlushWithoutAnyToken", "/flushcache", "", "", 200, "done"},
    {"FlushWithTokenWhenNoneConfigured", "/flushcache", "", "?token=x", 403, "Forbidden"},
    {"FlushWithMatchingToken", "/flushcache", "t", "?token=t", 200, "done"},
    {"FlushWithoutToken", "/flushcache", "t", "", 403, "Forbidden"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AdminTokenTest, testing::ValuesIn(tokenCases),
                         [](const testing::TestParamInfo<TokenCase> &info) { return info.param.name; });

TEST_F(AdminEndpointTest, RefreshRulesReloadsEvenWhenRefreshedPerRequest)
{
    preferences.update_ruleset_on_request = true;
    preferences.rulesets = {RulesetConfig{"Proxy", "[]FINAL", 86400}};
    publishPreferences();
    ASSERT_TRUE(currentPreferences()->loaded_rulesets.empty());

    EXPECT_EQ(get("/refreshrules").body, "done\n");

    const PreferenceSnapshot settings = currentPreferences();
    ASSERT_EQ(settings->loaded_rulesets.size(), 1u);
    EXPECT_EQ(settings->loaded_rulesets[0].group, "Proxy");
}

TEST_F(AdminEndpointTest, FlushEmptiesTheCache)
{
    TempDir dir;
    ScopedWorkingDirectory inside(dir.path());
    mkdir("cache", 0755);
    fileWrite("cache/entry", "cached", true);

    EXPECT_EQ(get("/flushcache").body, "done");

    EXPECT_FALSE(isRegularFile("cache/entry"));
}

TEST_F(AdminEndpointTest, GetFetchesTheDecodedUrl)
{
    NoProxyEnvironment noProxy;
    LoopbackHttpServer source;
    LoopbackResponse document;
    document.body = "document body";
    source.on("/doc", document);

    const HttpReply reply = get("/get?url=" + urlEncode(source.url("/doc")));

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "document body");
    EXPECT_EQ(reply.header("Content-Type"), "text/plain;charset=utf-8");
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), std::nullopt);
    EXPECT_EQ(get("/get?url=" + urlEncode(source.url("/missing"))).body, "");
}

TEST_F(AdminEndpointTest, GetLocalReadsAnyPath)
{
    TempDir dir;
    fileWrite(dir.file("notes.txt"), "local bytes", true);

    EXPECT_EQ(get("/getlocal?path=" + urlEncode(dir.file("notes.txt"))).body, "local bytes");
    EXPECT_EQ(get("/getlocal?path=" + urlEncode(dir.file("none.txt"))).body, "");
}

// No web page may use the user's files or the service as a fetch proxy.
TEST_F(AdminEndpointTest, LocalRoutesRefuseBrowserRequests)
{
    TempDir dir;
    fileWrite(dir.file("notes.txt"), "local bytes", true);
    const std::string target = "/getlocal?path=" + urlEncode(dir.file("notes.txt"));

    for (const std::vector<std::string> &headers :
         {std::vector<std::string>{"Origin: http://site.example"}, std::vector<std::string>{"Host: site.example"}}) {
        const HttpReply reply = get(target, headers);
        EXPECT_EQ(reply.status, 403) << headers[0];
        EXPECT_EQ(reply.body.find("local bytes"), std::string::npos);
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), std::nullopt);
        EXPECT_EQ(get("/get?url=x", headers).status, 403) << headers[0];
    }
}

TEST(ApiModeRoutesTest, ApiModeLeavesOutLocalRoutes)
{
    static WebServer web;
    registerServiceRoutes(web, true);
    RunningServer running(web, 1);

    for (const char *target : {"/get?url=x", "/getlocal?path=x"}) {
        const HttpReply reply = httpGet(running.url(target));
        EXPECT_EQ(reply.status, 404) << target;
        EXPECT_EQ(reply.body, "File not found.");
    }
    EXPECT_EQ(httpGet(running.url("/version")).status, 200);
}

} // namespace
