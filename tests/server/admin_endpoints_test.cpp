// The administrative and utility routes on a real server with the service's
// route table (API mode off, so "/get" and "/getlocal" exist).
#include "common/file.h"
#include "common/url.h"
#include "config/settings.h"
#include "support/http_exchange.h"
#include "support/loopback_http_server.h"
#include "support/published_settings.h"
#include "support/service_routes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Fixture for route tests against the service's live route table. Each test starts with no access
// token configured.
class AdminEndpointTest : public testing::Test
{
  protected:
    void SetUp() override { configure(""); }

    // Publishes fresh default settings with only the token replaced, so earlier setting changes in
    // the same test are dropped.
    static void configure(const std::string &token)
    {
        publishSettings(PreferenceSettings(), [&](PreferenceSettings &settings) { settings.api_access_token = token; });
    }

    // Resolves target against the running service's base URL. Extra headers are raw "Name: value"
    // lines.
    static HttpReply get(const std::string &target, const std::vector<std::string> &headers = {})
    {
        HttpCall call;
        call.url = serviceRoutes().url(target);
        call.headers = headers;
        return httpExchange(call);
    }

    DefaultSettingsAtEnd defaults_;
};

// Query parameters, even a token and an encoded space, leave the version reply unchanged.
TEST_F(AdminEndpointTest, VersionWhateverTheQuery)
{
    const HttpReply reply = get("/version?token=x&a=%20");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "tidewrangler v0.7.2 backend\n");
    EXPECT_EQ(reply.header("Content-Type"), "text/plain");
}

// One token-check row: configured is the published token, query is appended to route, and status
// and body are the expected reply.
struct TokenCase
{
    const char *name;
    std::string route;
    std::string configured;
    std::string query;
    long status;
    std::string body;
};

// Lets gtest print a row by its name instead of its bytes.
void PrintTo(const TokenCase &row, std::ostream *out)
{
    *out << row.name;
}

class AdminTokenTest : public AdminEndpointTest, public testing::WithParamInterface<TokenCase>
{
};

TEST_P(AdminTokenTest, TokenDecides)
{
    const TokenCase &row = GetParam();
    TempDir dir;
    // Runs inside an empty temporary folder, so any relative paths the routes touch land in
    // scratch space.
    ScopedWorkingDirectory inside(dir.path());
    configure(row.configured);

    const HttpReply reply = get(row.route + row.query);

    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.body);
    EXPECT_EQ(reply.header("Content-Type"), "text/plain");
}

// The two routes differ: refreshrules ignores a token when none is configured, while flushcache
// refuses any token unless one is set. Tokens are compared exactly and case-sensitively against
// the raw, undecoded query text, and with a repeated token the last one counts. Only refreshrules
// ends its body with a newline.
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

// Each row's name becomes the suffix of the generated test name.
INSTANTIATE_TEST_SUITE_P(Cases, AdminTokenTest, testing::ValuesIn(tokenCases),
                         [](const testing::TestParamInfo<TokenCase> &info) { return info.param.name; });

// Reloads and rewrites of a preference file in a folder of the test's own.
class PreferenceFileTest : public AdminEndpointTest
{
  protected:
    // Writes the original file and publishes settings pointing at it directly. The file's
    // port=1111 is therefore never read, and the port stays at its default until a route reloads.
    void SetUp() override
    {
        fileWrite(prefFile(), original, true);
        publishSettings(PreferenceSettings(), [&](PreferenceSettings &settings) {
            settings.pref_file = prefFile();
            settings.api_access_token = "t";
        });
    }

    std::string prefFile() const { return dir.file("pref.ini"); }

    // POSTs body with the given Content-Type. Token and type travel in the query string.
    static HttpReply post(const std::string &target, const std::string &body, const std::string &contentType)
    {
        HttpCall call;
        call.method = "POST";
        call.url = serviceRoutes().url(target);
        call.body = body;
        call.headers = {"Content-Type: " + contentType};
        return httpExchange(call);
    }

    TempDir dir;
    // Baseline text that every refused or failed update must leave untouched.
    const std::string original = "[common]\napi_access_token=t\n[server]\nport=1111\n";
};

TEST_F(PreferenceFileTest, ReadConfReloadsTheFile)
{
    fileWrite(prefFile(), "[common]\napi_access_token=t\n[aliases]\n/v=/version\n", true);

    // The refused call must not reload, so the aliases from the new file are still absent.
    EXPECT_EQ(get("/readconf?token=wrong").status, 403);
    EXPECT_TRUE(currentPreferences()->uri_aliases.empty()) << "a refused reload reads nothing";
    const HttpReply reply = get("/readconf?token=t");

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "done\n");
    // An alias answers with a redirect whose Location keeps the query string.
    EXPECT_EQ(get("/v?a=1").header("Location"), "/version?a=1") << "the new aliases are in force";
}

TEST_F(PreferenceFileTest, ReadConfWithoutConfiguredTokenNeedsNone)
{
    // Once the token is cleared and republished, /readconf accepts a call with no token and picks
    // up port 2222.
    preferences.api_access_token.clear();
    publishPreferences();
    fileWrite(prefFile(), "[server]\nport=2222\n", true);

    EXPECT_EQ(get("/readconf").body, "done\n");

    EXPECT_EQ(currentPreferences()->port, 2222);
}

// One /updateconf case: query carries token and type, while contentType and body form the POST.
struct UpdateCase
{
    const char *name;
    std::string query;
    std::string contentType;
    std::string body;
    long status;
    std::string reply;
    // The preference file afterwards; "" for unchanged.
    std::string file;
};

void PrintTo(const UpdateCase &row, std::ostream *out)
{
    *out << row.name;
}

class UpdateConfTest : public PreferenceFileTest, public testing::WithParamInterface<UpdateCase>
{
};

TEST_P(UpdateConfTest, WritesOnlyWhatParses)
{
    const UpdateCase &row = GetParam();

    const HttpReply reply = post("/updateconf" + row.query, row.body, row.contentType);

    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.reply);
    EXPECT_EQ(reply.header("Content-Type"), "text/plain");
    // An empty file field means the original text must still be there.
    EXPECT_EQ(fileGet(prefFile()), row.file.empty() ? original : row.file);
    // 25500 is the port while nothing has been reloaded, and 3333 comes from newFile, so the port
    // shows whether a reload followed the write.
    EXPECT_EQ(currentPreferences()->port, row.file.empty() ? 25500 : 3333) << "reloaded exactly when written";
}

const std::string newFile = "[common]\napi_access_token=t\n[server]\nport=3333\n";
// A single form part whose content is newFile. The stored text keeps the CRLF before the closing
// boundary, hence the expected newFile plus CRLF.
const std::string multipart = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"pref.ini\"\r\n"
                              "Content-Type: text/plain\r\n\r\n" +
                              newFile + "\r\n--XyZ--\r\n";

// The token is checked before the type. A missing or unknown type gives 501, and text that fails
// to parse is refused with the parser's line and reason, leaving the file untouched.
const UpdateCase updateCases[] = {
    {"DirectBodyReplacesTheFile", "?token=t&type=direct", "text/plain", newFile, 200, "done\n", newFile},
    {"FormTakesTheFirstPart", "?token=t&type=form", "multipart/form-data; boundary=XyZ", multipart, 200, "done\n",
     newFile + "\r\n"},
    {"UrlEncodedBodyArrivesDecoded", "?token=t&type=direct", "application/x-www-form-urlencoded",
     "%5Bcommon%5D%0Aapi_access_token=t%0A%5Bserver%5D%0Aport=3333%0A", 200, "done\n", newFile},
    {"WithoutTypeNothingIsWritten", "?token=t", "text/plain", newFile, 501, "Not Implemented\n", ""},
    {"UnknownTypeNothingIsWritten", "?token=t&type=file", "text/plain", newFile, 501, "Not Implemented\n", ""},
    {"WrongTokenIsTestedBeforeType", "?token=x", "text/plain", newFile, 403, "Forbidden\n", ""},
    {"UnparsableTextIsRefusedWithReason", "?token=t&type=direct", "text/plain", "port=1\n", 400,
     "line 1: Item exists outside of any section\n", ""},
    {"EmptyTextIsRefused", "?token=t&type=direct", "text/plain", "", 400, "line 0: Empty document\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, UpdateConfTest, testing::ValuesIn(updateCases),
                         [](const testing::TestParamInfo<UpdateCase> &info) { return info.param.name; });

// Unlike readconf, updateconf refuses every request when no token is configured.
TEST_F(PreferenceFileTest, UpdateConfWithoutConfiguredTokenIsRefused)
{
    preferences.api_access_token.clear();
    publishPreferences();

    const HttpReply reply = post("/updateconf?type=direct", newFile, "text/plain");

    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, "Forbidden\n");
    EXPECT_EQ(fileGet(prefFile()), original);
}

// A write that fails (here: past the process's file size limit, which binds
// root as well) keeps the old file whole and reloads nothing.
TEST_F(PreferenceFileTest, FailedWriteKeepsTheOldFile)
{
    // Saves the current size limit so it can be restored before any checks run.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Ignoring SIGXFSZ makes an oversize write fail with an error instead of ending the process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // 16 bytes is shorter than newFile, so the write cannot finish.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    const HttpReply reply = post("/updateconf?token=t&type=direct", newFile, "text/plain");

    // Limits are restored before the expectations, so the rest of the run can write files
    // normally.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(fileGet(prefFile()), original);
    // Only pref.ini remains in the folder, so no partial temporary file survives.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no side file is left";
    EXPECT_EQ(currentPreferences()->port, 25500);
}

TEST_F(AdminEndpointTest, RefreshRulesReloadsEvenWhenRefreshedPerRequest)
{
    // With rulesets refreshed per request, the published settings hold no loaded rulesets until
    // /refreshrules loads them anyway.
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
    // The cache folder is a relative path, so the test switches into its own temporary directory.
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

    // The url parameter is percent-encoded, and the route decodes it before fetching from the
    // loopback server.
    const HttpReply reply = get("/get?url=" + urlEncode(source.url("/doc")));

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "document body");
    EXPECT_EQ(reply.header("Content-Type"), "text/plain;charset=utf-8");
    // No CORS header is sent, so a browser on another origin cannot read the reply.
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), std::nullopt);
    // A path the source does not serve gives an empty body.
    EXPECT_EQ(get("/get?url=" + urlEncode(source.url("/missing"))).body, "");
}

TEST_F(AdminEndpointTest, GetLocalReadsAnyPath)
{
    TempDir dir;
    fileWrite(dir.file("notes.txt"), "local bytes", true);

    // Any absolute path is read, and a missing file gives an empty body.
    EXPECT_EQ(get("/getlocal?path=" + urlEncode(dir.file("notes.txt"))).body, "local bytes");
    EXPECT_EQ(get("/getlocal?path=" + urlEncode(dir.file("none.txt"))).body, "");
}

// No web page may use the user's files or the service as a fetch proxy.
TEST_F(AdminEndpointTest, LocalRoutesRefuseBrowserRequests)
{
    TempDir dir;
    fileWrite(dir.file("notes.txt"), "local bytes", true);
    const std::string target = "/getlocal?path=" + urlEncode(dir.file("notes.txt"));

    // Either an Origin header or a Host other than the service's own marks a request as coming
    // from a browser. Both /getlocal and /get must then answer 403.
    for (const std::vector<std::string> &headers :
         {std::vector<std::string>{"Origin: http://site.example"}, std::vector<std::string>{"Host: site.example"}}) {
        const HttpReply reply = get(target, headers);
        EXPECT_EQ(reply.status, 403) << headers[0];
        EXPECT_EQ(reply.body.find("local bytes"), std::string::npos);
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), std::nullopt);
        EXPECT_EQ(get("/get?url=x", headers).status, 403) << headers[0];
    }
}

// Routes built with API mode on have no /get or /getlocal, so those answer 404 with the server's
// default text while /version still works.
TEST(ApiModeRoutesTest, ApiModeLeavesOutLocalRoutes)
{
    for (const char *target : {"/get?url=x", "/getlocal?path=x"}) {
        const HttpReply reply = httpGet(apiModeServiceRoutes().url(target));
        EXPECT_EQ(reply.status, 404) << target;
        EXPECT_EQ(reply.body, "File not found.");
    }
    EXPECT_EQ(httpGet(apiModeServiceRoutes().url("/version")).status, 200);
}

} // namespace
