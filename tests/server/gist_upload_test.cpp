// Gist upload against a loopback server that imitates the gist service's
// API (create by POST, update by PATCH), with "gistconf.ini" in a temporary
// working directory, read back by Python's configparser.
#include "server/gist_upload.h"

#include "common/base64.h"
#include "common/file.h"
#include "common/url.h"
#include "config/settings.h"
#include "support/capture_stderr.h"
#include "support/http_exchange.h"
#include "support/json_read_back.h"
#include "support/loopback_http_server.h"
#include "support/published_settings.h"
#include "support/python_run.h"
#include "support/scoped_environment.h"
#include "support/service_routes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string rawBase = "https://gist.githubusercontent.com/";

// Every item of the file as "section.name=value" lines, sections in file
// order, as an independent INI reader sees them.
std::string readGistConfigBack()
{
    return pythonOutput("import configparser, sys\n"
                        "p = configparser.RawConfigParser(delimiters=('=',))\n"
                        "p.optionxform = str\n"
                        "p.read(sys.argv[1], encoding='utf-8')\n"
                        "for s in p.sections():\n"
                        "    for k, v in p.items(s):\n"
                        "        print(s + '.' + k + '=' + v)\n",
                        fileGet("gistconf.ini"));
}

// The requests that reached the imitated API, in order.
std::vector<RecordedRequest> gistRequests(const LoopbackHttpServer &server)
{
    // The same loopback server also serves the "/nodes" subscription in the conversion test.
    // rfind(prefix, 0) == 0 is a prefix test, so only "/gists" and "/gists/<id>" requests are
    // kept, in arrival order.
    std::vector<RecordedRequest> found;
    for (const RecordedRequest &request : server.requests()) {
        if (request.target.rfind("/gists", 0) == 0)
            found.push_back(request);
    }
    return found;
}

LoopbackResponse gistReply(int status, const std::string &body)
{
    LoopbackResponse response;
    response.status = status;
    response.body = body;
    return response;
}

class GistUpload : public testing::Test
{
  protected:
    GistUpload()
    {
        api_.on("/gists", gistReply(201, R"({"id":"g1","owner":{"login":"alice"},"files":{}})"));
        api_.on("/gists/g1", gistReply(200, R"({"id":"g1","owner":{"login":"alice"}})"));
    }

    NoProxyEnvironment noProxy_;
    LoopbackHttpServer api_;
    // Members are initialized in declaration order, so this must follow api_: its initializer
    // reads api_.url("").
    ScopedEnvironmentVariable apiAddress_{gistApiAddressVariable, api_.url("")};
    TempDir dir_;
    // Follows dir_ because it enters dir_.path(). Destruction runs in reverse, so the working
    // directory is restored before the temporary folder goes away.
    ScopedWorkingDirectory inside_{dir_.path()};
};

TEST_F(GistUpload, CreatesAGistThenUpdatesItUnderEveryFileName)
{
    fileWrite("gistconf.ini", "[common]\ntoken=tk\nnote=kept by nobody\n", true);
    // The file has no id yet, so this must be a POST. Its reply supplies id g1 and login alice,
    // and the file is then rewritten with them.
    ASSERT_EQ(publishToGist("clash", "a.yaml", "port: 7890\n", true), 0);
    ASSERT_EQ(api_.requestCount(), 1u);
    const RecordedRequest create = api_.requests()[0];
    EXPECT_EQ(create.method, "POST");
    EXPECT_EQ(create.target, "/gists");
    EXPECT_EQ(create.header("Authorization"), "token tk");
    // A new gist has no address yet, so no managed line whatever the flag.
    EXPECT_EQ(jsonReadBack(create.body),
              R"({"description":"tidewrangler","public":false,"files":{"a.yaml":{"content":"port: 7890\n"}}})");
    // The common section comes back as id, token and username only: the unrelated "note" key is
    // not kept. Each uploaded file gets its own section named after it, holding type and url.
    EXPECT_EQ(readGistConfigBack(), "common.id=g1\ncommon.token=tk\ncommon.username=alice\n"
                                    "a.yaml.type=clash\na.yaml.url=" +
                                        rawBase + "alice/g1/raw/a.yaml\n");

    // Now that id g1 is stored, the upload is a PATCH to /gists/g1. The flag set to true puts
    // "#!MANAGED-CONFIG <raw url>\n" before the surfboard content.
    ASSERT_EQ(publishToGist("surfboard", "b.conf", "[Proxy]\n", true), 0);
    ASSERT_EQ(api_.requestCount(), 2u);
    const RecordedRequest update = api_.requests()[1];
    EXPECT_EQ(update.method, "PATCH");
    EXPECT_EQ(update.target, "/gists/g1");
    EXPECT_EQ(jsonReadBack(update.body), R"({"description":"tidewrangler","public":false,"files":{"b.conf":{"content":)"
                                         R"("#!MANAGED-CONFIG )" +
                                             rawBase + R"(alice/g1/raw/b.conf\n[Proxy]\n"}}})");
    EXPECT_EQ(readGistConfigBack(), "common.id=g1\ncommon.token=tk\ncommon.username=alice\n"
                                    "a.yaml.type=clash\na.yaml.url=" +
                                        rawBase + "alice/g1/raw/a.yaml\nb.conf.type=surfboard\nb.conf.url=" + rawBase +
                                        "alice/g1/raw/b.conf\n");
}

TEST_F(GistUpload, FileNameFallsBackToTheTargetSectionThenTheTargetName)
{
    fileWrite("gistconf.ini", "[common]\ntoken=tk\nid=g1\nusername=bob\n[surfboard]\npath=board.conf\n", true);
    // A reply without "owner" keeps the username of the file.
    api_.on("/gists/g1", gistReply(200, R"({"id":"g1"})"));
    // With an empty file name, [surfboard] path=board.conf supplies "board.conf". For quanx no
    // section exists, so the target name itself, "quanx", is the file name.
    ASSERT_EQ(publishToGist("surfboard", "", "one", false), 0);
    ASSERT_EQ(publishToGist("quanx", "", "two", false), 0);
    const auto requests = api_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(jsonReadBack(requests[0].body),
              R"({"description":"tidewrangler","public":false,"files":{"board.conf":{"content":"one"}}})");
    EXPECT_EQ(jsonReadBack(requests[1].body),
              R"({"description":"tidewrangler","public":false,"files":{"quanx":{"content":"two"}}})");
    // The existing [surfboard] section survives untouched. The new sections follow it in upload
    // order, and username stays bob because the reply had no owner.
    EXPECT_EQ(readGistConfigBack(), "common.id=g1\ncommon.token=tk\ncommon.username=bob\nsurfboard.path=board.conf\n"
                                    "board.conf.type=surfboard\nboard.conf.url=" +
                                        rawBase + "bob/g1/raw/board.conf\nquanx.type=quanx\nquanx.url=" + rawBase +
                                        "bob/g1/raw/quanx\n");
}

// Every case must return -1, make only the listed number of API requests, log the given text, and
// leave gistconf.ini byte-for-byte as it was, or still absent.
TEST_F(GistUpload, RefusalsAndFailuresLeaveTheFileAsItWas)
{
    struct Case
    {
        const char *name;
        std::optional<std::string> config;
        std::string path;
        LoopbackResponse reply;
        size_t requests;
        std::string logged;
    };
    const std::string withToken = "[common]\ntoken=tk\n[surge]\npath=surge.conf\n";
    const Case cases[] = {
        {"no file", std::nullopt, "a", gistReply(201, "{}"), 0, "gistconf.ini not found. Skipping..."},
        {"no common", "[other]\ntoken=tk\n", "a", gistReply(201, "{}"), 0,
         "gistconf.ini has incorrect format. Skipping..."},
        {"no token", "[common]\nid=g1\n", "a", gistReply(201, "{}"), 0, "No token is provided. Skipping..."},
        // Either name would empty a section of the operator's: the token, or
        // the file name chosen for a target.
        {"file name common", withToken, "common", gistReply(201, "{}"), 0, "reserved in gistconf.ini"},
        {"file name of a target section", withToken, "surge", gistReply(201, "{}"), 0, "reserved in gistconf.ini"},
        {"refused create", withToken, "a", gistReply(401, "{\"message\":\"Bad credentials\"}"), 1,
         "Create new Gist failed!\nReturn code: 401\nReturn data:\n{\"message\":\"Bad credentials\"}"},
        {"reply not an object", withToken, "a", gistReply(201, "[\"g1\"]"), 1, "is not a JSON object"},
        {"reply not JSON", withToken, "a", gistReply(201, "<html>busy</html>"), 1, "is not a JSON object"},
    };
    // Each case deletes and rewrites the file and swaps the create reply, so no case inherits
    // state. The server's request count accumulates, hence the "before" snapshot.
    for (const Case &c : cases) {
        unlink("gistconf.ini");
        if (c.config)
            fileWrite("gistconf.ini", *c.config, true);
        api_.on("/gists", c.reply);
        const size_t before = api_.requestCount();
        CaptureStderr log;
        EXPECT_EQ(publishToGist("surge", c.path, "profile", false), -1) << c.name;
        // The capture ends here, before the expectations read log.text().
        log.restore();
        EXPECT_EQ(api_.requestCount() - before, c.requests) << c.name;
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name << ": " << log.text();
        EXPECT_EQ(fileGet("gistconf.ini"), c.config.value_or("")) << c.name;
        // fileGet of a missing file is compared with value_or(""), so this check tells "still
        // absent" apart from "left empty".
        EXPECT_EQ(isRegularFile("gistconf.ini"), c.config.has_value()) << c.name;
    }
}

TEST(GistRequestJson, IsCompactAndEscaped)
{
    // Keys appear in the order description, public, files, with no whitespace between tokens.
    EXPECT_EQ(gistRequestJson("a", "x"),
              R"({"description":"tidewrangler","public":false,"files":{"a":{"content":"x"}}})");
    // As read back, the quote, newline, tab and backslash are escaped, while the two-byte UTF-8
    // "é" stays as raw bytes.
    EXPECT_EQ(jsonReadBack(gistRequestJson("b \"c\"", "line\n\t\\ \xC3\xA9")),
              "{\"description\":\"tidewrangler\",\"public\":false,\"files\":{\"b \\\"c\\\"\":{\"content\":"
              "\"line\\n\\t\\\\ \xC3\xA9\"}}}");
}

// The conversion endpoint uploads what it answers, and only for a request
// that carries the configured token.
TEST_F(GistUpload, ConversionUploadsOnlyForTrustedRequests)
{
    // Only a token is configured, so the first trusted upload must create the gist.
    fileWrite("gistconf.ini", "[common]\ntoken=tk\n", true);
    LoopbackResponse subscription;
    subscription.body = base64Encode("ss://" + base64UrlEncode("aes-256-gcm:pw") + "@hk.example.net:8388#HK\n");
    api_.on("/nodes", subscription);
    DefaultSettingsAtEnd defaults;
    // API mode with access token "admin": only a query carrying token=admin counts as trusted for
    // uploading.
    publishSettings(PreferenceSettings(), [](PreferenceSettings &settings) {
        settings.api_mode = true;
        settings.api_access_token = "admin";
    });
    ServiceRoutes &routes = apiModeServiceRoutes();
    const std::string query = "/sub?target=ss&upload=true&upload_path=nodes.txt&url=" + urlEncode(api_.url("/nodes"));

    // The untrusted request is still answered with 200. Only the upload is withheld: no gist
    // request is made and the file keeps its text.
    const HttpReply untrusted = httpGet(routes.url(query));
    ASSERT_EQ(untrusted.status, 200) << untrusted.body;
    EXPECT_TRUE(gistRequests(api_).empty());
    EXPECT_EQ(fileGet("gistconf.ini"), "[common]\ntoken=tk\n");

    const HttpReply trusted = httpGet(routes.url(query + "&token=admin"));
    ASSERT_EQ(trusted.status, 200) << trusted.body;
    const auto requests = gistRequests(api_);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // This is the first upload, a create, so the content is exactly the reply body with no managed
    // line.
    EXPECT_EQ(requests[0].body, gistRequestJson("nodes.txt", trusted.body));
    EXPECT_NE(readGistConfigBack().find("nodes.txt.type=ss\n"), std::string::npos);

    // Without upload_path the file is named after the target; an update of
    // a Surge, Surfboard or Mellow profile starts with the managed line.
    struct Case
    {
        std::string arguments;
        std::string fileName;
        bool managedLine;
    };
    // File names follow the target: ver=4 gives "surge4", list=true appends "list", and mixed
    // becomes "sub". Each upload is a PATCH because the earlier POST stored id g1.
    const Case cases[] = {
        {"target=surge&ver=4", "surge4", true},  {"target=surge&ver=4&list=true", "surge4list", true},
        {"target=surfboard", "surfboard", true}, {"target=mellow", "mellow", true},
        {"target=clash", "clash", false},        {"target=mixed", "sub", false},
    };
    for (const Case &c : cases) {
        const HttpReply reply = httpGet(
            routes.url("/sub?" + c.arguments + "&upload=true&token=admin&url=" + urlEncode(api_.url("/nodes"))));
        ASSERT_EQ(reply.status, 200) << c.arguments;
        const RecordedRequest update = gistRequests(api_).back();
        EXPECT_EQ(update.method, "PATCH") << c.arguments;
        const std::string managed = "#!MANAGED-CONFIG " + rawBase + "alice/g1/raw/" + c.fileName + "\n";
        EXPECT_EQ(update.body, gistRequestJson(c.fileName, (c.managedLine ? managed : "") + reply.body)) << c.arguments;
    }
}

} // namespace
